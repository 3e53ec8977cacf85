/*
 * Gathers what a portal run needs in a fixed order: the password, then start_up, then the portals.
 * A missing password is thus reported before the installation is started.
 */
#include "cli/run_setup.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "app/startup.h"
#include "common/settings.h"

namespace plumaro::cli {

collect::RunSetup portal_run_setup(const std::string& home, const std::string& account) {
  const char* password = std::getenv("PLUMARO_PORTAL_PASSWORD");
  // A variable set to an empty string counts as not set.
  if (!password || !*password)
    throw std::runtime_error("set PLUMARO_PORTAL_PASSWORD to the account's portal password");
  std::optional<std::filesystem::path> h;
  if (!home.empty()) h = std::filesystem::path(home);
  InstallSettings s = app::start_up(h);
  auto portals = collect::portals_from_settings();
  if (!portals) throw std::runtime_error(portals.error());
  collect::RunSetup setup;
  setup.account = account;
  setup.password = password;
  setup.portals = *portals;
  setup.wait_scale = s.collect_wait_scale;
  // Built on the folder start_up settled on, since home may be empty.
  setup.browser.download_folder = s.program_folder / "downloaded_files";
  return setup;
}

}  // namespace plumaro::cli
