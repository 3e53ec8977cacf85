// Process start-up shared by window mode and crawl mode.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/settings.h"

namespace plumaro::app {

enum class Mode { window, crawl };

// Only the first argument counts: "crawl" selects crawl mode, anything else window mode.
[[nodiscard]] Mode mode_from_args(int argc, char** argv);

// Steps 1 to 3 of start-up: reads the installation settings, makes sure the data folder exists and
// sets up the store before anything can be served. Returns the settings in force. Throws
// std::runtime_error with a readable reason when the store cannot be set up.
InstallSettings start_up(const std::optional<std::filesystem::path>& home = std::nullopt,
                         std::vector<std::string>* setup_report = nullptr);

}  // namespace plumaro::app
