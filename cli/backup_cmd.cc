#include "cli/backup_cmd.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/settings.h"
#include "keywords/ranking_explorer.h"
#include "store/backup.h"

namespace plumaro::cli {
namespace {

// Neither command sets up the store: a backup reads the files as they are, and a restore is what
// a store that fails its start-up check needs.
InstallSettings settings_of(const std::string& home) {
  std::optional<std::filesystem::path> h;
  if (!home.empty()) h = std::filesystem::path(home);
  return load_settings({}, h);
}

int failed(const std::string& why) {
  std::fprintf(stderr, "plumaroctl: %s\n", why.c_str());
  return 1;
}

}  // namespace

void add_backup_commands(CLI::App& app, const std::string& home, int& exit_code) {
  auto* backup = app.add_subcommand(
      "backup", "back up db.db and seldb.db now into the backups folder of the data folder");
  backup->callback([&home, &exit_code] {
    const InstallSettings s = settings_of(home);
    auto b = store::back_up(s);
    if (!b) {
      exit_code = failed(b.error());
      return;
    }
    for (const auto& f : b->files) std::printf("backed up %s\n", f.c_str());
    std::printf("backup: %s\n", b->when.c_str());
  });

  auto list = std::make_shared<bool>(false);
  auto when = std::make_shared<std::string>();
  auto* restore = app.add_subcommand(
      "restore", "put a backup back in place of the stores (the program must not be running)");
  restore->add_flag("--list", *list, "list the backups, newest first");
  restore->add_option("WHEN", *when, "the backup to put back, as --list shows it");
  restore->callback([&home, &exit_code, list, when] {
    const InstallSettings s = settings_of(home);
    if (*list || when->empty()) {
      auto sets = store::list_backups(s);
      if (!sets) {
        exit_code = failed(sets.error());
        return;
      }
      if (sets->empty()) std::printf("no backup in %s\n", store::backups_folder(s).c_str());
      for (const auto& b : *sets) {
        std::string files;
        for (const auto& f : b.files) files += " " + f;
        std::printf("%s%s\n", b.when.c_str(), files.c_str());
      }
      return;
    }
    // The ranking explorer keeps seldb.db open for hours without starting the program's store
    // set-up; its own lock says whether it runs, and holding it keeps one from starting.
    keywords::ExplorerLock explorer(s.seldb_path());
    if (explorer.busy()) {
      exit_code = failed("the ranking explorer is running: let it finish and restore again");
      return;
    }
    auto done = store::restore_backup(s, *when);
    if (!done) {
      exit_code = failed(done.error());
      return;
    }
    for (const auto& line : *done) std::printf("%s\n", line.c_str());
  });
}

}  // namespace plumaro::cli
