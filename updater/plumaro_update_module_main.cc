// plumaro_update_module: no window, no arguments. Works on the installation it was started from
// (the installation settings beside it, else its own folder).
#include "common/settings.h"
#include "updater/update_module.h"

int main() {
  plumaro::InstallSettings s;
  try {
    s = plumaro::load_settings();
  } catch (const std::exception&) {
    s.install_folder = plumaro::executable_folder();
  }
  if (s.install_folder.empty()) s.install_folder = plumaro::executable_folder();
  plumaro::updater::run_update_module({s.install_folder});
  return 0;
}
