#include "app/startup.h"

#include <cstring>

#include "collect/error_capture.h"
#include "common/html.h"
#include "common/log.h"
#include "common/places.h"
#include "common/private_files.h"
#include "importers/maker_report.h"
#include "service/client.h"
#include "store/backup.h"
#include "store/store.h"

namespace plumaro::app {

Mode mode_from_args(int argc, char** argv) {
  return (argc > 1 && std::strcmp(argv[1], "crawl") == 0) ? Mode::crawl : Mode::window;
}

InstallSettings start_up(InstallSettings s, std::vector<std::string>* setup_report,
                         const std::function<void(const std::string&)>& progress) {
  install_settings(s);
  // The first start of a system installation makes the user's folders (0700).
  if (system_installed(s)) {
    make_user_folder(s.program_folder);
    make_user_folder(s.install_folder);
  }
  private_files::make_folder(s.data_folder());
  store::hold_stores_in_use(s);  // a restore waits for this process to end
  auto report = store::setup(s, progress);
  // Downloaded reports and exported workbooks hold the seller's figures too. The fallback export
  // folder is made when an export needs it; one that an earlier version made is tightened here.
  private_files::try_make_folder(s.program_folder / "downloaded_files");
  private_files::try_make_folder(s.export_folder);
  if (std::error_code ec; std::filesystem::exists(s.fallback_export_folder, ec))
    private_files::try_make_folder(s.fallback_export_folder);
  if (setup_report) *setup_report = std::move(report);
  // Changed report layouts found by the importers reach the maker's service as error reports.
  (void)importers::set_maker_report_sender([](const importers::MakerReport& r) {
    if (Status sent = service::report_error(r.text, r.account); !sent)
      log_error("changed report layout not reported: " + sent.failure().text());
  });
  // A portal step that fails uploads what the browser showed.
  (void)collect::set_error_capture(collect::service_error_capture());
  return s;
}

std::string preparing_page(const std::string& step, bool failed) {
  // Nothing is served yet: the page carries its own style and needs no file.
  std::string page =
      "<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>Plumaro</title>"
      "<style>body{font-family:sans-serif;background:#f5f6f8;color:#333;display:flex;"
      "align-items:center;justify-content:center;height:100vh;margin:0}"
      ".box{text-align:center;max-width:720px}h1{font-size:22px;margin:18px 0 10px}"
      "p{font-size:15px;line-height:1.6;margin:6px 0}.step{color:#555}.failed{color:#b42318}"
      ".spin{width:42px;height:42px;margin:auto;border:4px solid #d9dde3;"
      "border-top-color:#3d6fd8;border-radius:50%;animation:s 1s linear infinite}"
      "@keyframes s{to{transform:rotate(360deg)}}</style></head><body><div class=\"box\">";
  if (failed) {
    page += "<h1>Plumaro를 시작하지 못했습니다</h1><p class=\"failed\" id=\"step\">" +
            html::escape(step) + "</p><p>창을 닫고 문제를 해결한 뒤 다시 시작해 주세요.</p>";
  } else {
    page +=
        "<div class=\"spin\"></div><h1>Plumaro를 준비하고 있습니다</h1><p class=\"step\" "
        "id=\"step\">" +
        html::escape(step) +
        "</p><p>업데이트 후 처음 시작할 때는 저장된 데이터가 많으면 1분 정도 걸릴 수 "
        "있습니다.</p>";
  }
  return page + "</div></body></html>";
}

InstallSettings start_up(const std::optional<std::filesystem::path>& home,
                         std::vector<std::string>* setup_report) {
  return start_up(load_settings({}, home), setup_report);
}

}  // namespace plumaro::app
