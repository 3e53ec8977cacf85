// The returns workbook of the seller portal.
#include "collect/returns_workbook.h"

#include "collect/download_folder.h"

namespace plumaro::collect {

using MaybeFile = std::optional<std::filesystem::path>;

Result<MaybeFile> download_returns_workbook(Routine& r) {
  r.flow("반품주문");
  return guarded<MaybeFile>(r, [&]() -> Result<MaybeFile> {
    auto& b = r.b();
    const std::string target = r.named("cancel_file");
    r.step("반품 파일 있는지 확인");
    if (auto f = find_report_files(target, r.folder())) return MaybeFile(*f);
    r.step("새탭열기");
    b.first_tab();
    r.step("페이지 이동");
    b.open(r.portals().wing + "/tenants/sfl-portal/return-delivery/list");
    r.step("반품갯수 확인");
    const char* count = "//article[@data-wuic-attrs='active']//em";
    if (!r.poll(waits::kElement, [&] { return b.if_visible(count); }))
      return r.failed("the returns count never showed");
    std::string digits;
    for (char c : b.text(count))
      if (c != ',' && c != ' ') digits += c;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
      return r.failed("the returns count is not a number: " + b.text(count));
    if (std::stoll(digits) == 0) return MaybeFile();
    r.step("2주반품 클릭");
    b.click("//div[@class='return-status-dashboard']//ul/li[3]");
    r.step("엑셀다운로드 클릭");
    b.click("//div[@class='action-bar']//button[contains(text(), '엑셀 다운로드')]");
    r.pause(1);
    r.step("사유작성");
    b.assert_visible("//dd//textarea", 5);
    b.type("//dd//textarea", "매출통계 작성");
    r.pause(1);
    r.step("확인버튼 클릭");
    b.click(
        "//*[@data-wuic-props='name:modal-view scrollable' and @class='wing-web-component "
        "modal-title']//descendant::button[@id='submitConfirm']");
    r.pause(1);
    r.step("반품파일 다운로드 대기");
    if (auto f = r.wait_download("returnDelivery", target, waits::kDownload)) return MaybeFile(*f);
    r.step("반품파일 다운로드 실패");
    return r.failed("the returns workbook never arrived");
  });
}

}  // namespace plumaro::collect
