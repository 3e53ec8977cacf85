// The returns workbook of the seller portal.
#include "collect/returns_workbook.h"

#include "collect/download_folder.h"
#include "collect/wing_elements.h"

namespace plumaro::collect {

using MaybeFile = std::optional<std::filesystem::path>;

namespace {
const auto& E = wing::kReturnsWorkbook;
}  // namespace

// A workbook already under the target name ends the routine before any tab is touched, so a
// repeated run does not ask the portal again. Otherwise the count decides: zero is a success
// without a file, and only a positive count goes on to the export dialog.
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
    if (!r.poll(waits::kElement, [&] { return b.if_visible(E.count); }))
      return r.failed("the returns count never showed");
    // Commas and spaces are dropped, so "1,234" becomes "1234". Any other character is refused
    // below, because std::stoll would read "12x" as 12. A number too large for it throws, which
    // guarded turns into this step's failure.
    std::string digits;
    for (char c : b.text(E.count))
      if (c != ',' && c != ' ') digits += c;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
      return r.failed("the returns count is not a number: " + b.text(E.count));
    if (std::stoll(digits) == 0) return MaybeFile();
    r.step("2주반품 클릭");
    b.click(E.two_weeks);
    r.step("엑셀다운로드 클릭");
    b.click(E.excel_download);
    r.pause(1);
    r.step("사유작성");
    b.assert_visible(E.reason, waits::kDrawnSeconds);
    b.type(E.reason, "매출통계 작성");
    r.pause(1);
    r.step("확인버튼 클릭");
    b.click(E.confirm);
    r.pause(1);
    r.step("반품파일 다운로드 대기");
    if (auto f = r.wait_download("returnDelivery", target, waits::kDownload)) return MaybeFile(*f);
    r.step("반품파일 다운로드 실패");
    return r.failed("the returns workbook never arrived");
  });
}

}  // namespace plumaro::collect
