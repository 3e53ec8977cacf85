// The returns of the last two weeks, from the returns page, downloaded at once and renamed to
// {account}_cancel_file.xlsx.
#pragma once

#include <filesystem>
#include <optional>

#include "collect/routine.h"

namespace plumaro::collect {

// No value when the portal lists no return ("no-order"); otherwise the renamed workbook.
[[nodiscard]] Result<std::optional<std::filesystem::path>> download_returns_workbook(Routine& r);

}  // namespace plumaro::collect
