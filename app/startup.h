// Process start-up shared by window mode and crawl mode.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/settings.h"

namespace plumaro::app {

enum class Mode { window, crawl };

// Only the first argument counts: "crawl" selects crawl mode, anything else window mode.
[[nodiscard]] Mode mode_from_args(int argc, char** argv);

// Steps 1 to 3 of start-up, before any thread of the program's own starts (the window may
// already show what it does): installs `settings` as the process's (once:
// a second start-up throws std::logic_error), makes sure the data, download and export folders
// exist and are the user's alone (0700, the stores 0600, an older installation's included), sets
// up the store
// before anything can be served, and registers the process's two outward hooks: the importers'
// reports to the maker and the collection's error capture both go to the maker's service.
// Returns the settings in force. Throws std::runtime_error with a readable reason when the store
// cannot be set up. `progress` is told each step of the store's set-up that takes long on a big
// store, in the seller's words (store::setup).
InstallSettings start_up(InstallSettings settings, std::vector<std::string>* setup_report = nullptr,
                         const std::function<void(const std::string& step)>& progress = {});
// The page the window shows while start-up runs: `step` (the set-up's words, escaped here) under
// the program's name; `failed`: the start-up failed and `step` says why.
[[nodiscard]] std::string preparing_page(const std::string& step, bool failed = false);

// The same with the settings read from the installation (`home`: plumaroctl's --home).
InstallSettings start_up(const std::optional<std::filesystem::path>& home = std::nullopt,
                         std::vector<std::string>* setup_report = nullptr);

}  // namespace plumaro::app
