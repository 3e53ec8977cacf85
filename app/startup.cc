#include "app/startup.h"

#include <cstring>

#include "collect/error_capture.h"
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

InstallSettings start_up(InstallSettings s, std::vector<std::string>* setup_report) {
  install_settings(s);
  // The first start of a system installation makes the user's folders (0700).
  if (system_installed(s)) {
    make_user_folder(s.program_folder);
    make_user_folder(s.install_folder);
  }
  private_files::make_folder(s.data_folder());
  store::hold_stores_in_use(s);  // a restore waits for this process to end
  auto report = store::setup(s);
  // Downloaded reports and exported workbooks hold the seller's figures too. The fallback export
  // folder is made when an export needs it; one that an earlier version made is tightened here.
  private_files::try_make_folder(s.program_folder / "downloaded_files");
  private_files::try_make_folder(s.export_folder);
  if (std::error_code ec; std::filesystem::exists(s.fallback_export_folder, ec))
    private_files::try_make_folder(s.fallback_export_folder);
  if (setup_report) *setup_report = std::move(report);
  // Changed report layouts found by the importers reach the maker's service as error reports.
  (void)importers::set_maker_report_sender(
      [](const importers::MakerReport& r) { service::report_error(r.text, r.account); });
  // A portal step that fails uploads what the browser showed.
  (void)collect::set_error_capture(collect::service_error_capture());
  return s;
}

InstallSettings start_up(const std::optional<std::filesystem::path>& home,
                         std::vector<std::string>* setup_report) {
  return start_up(load_settings({}, home), setup_report);
}

}  // namespace plumaro::app
