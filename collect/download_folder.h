// The download folder: finding, renaming and waiting for the workbooks the browser downloads, the
// clean-up pass that keeps the folder to today's files of known accounts, and emptying a folder.
// Where an operation answers "false" in the domain, it returns an empty optional here.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace plumaro::collect {

// One clean-up pass: deletes files not created today, and of today's files those whose path
// contains ".xlsx" but whose name carries no known account name (`sid` of table account). The
// first error ends the pass silently.
void organize_folder(const std::filesystem::path& folder);

// Runs organize_folder on a background thread that nobody waits for.
void organize_folder_in_background(const std::filesystem::path& folder);

// First workbook (name ends with ".xlsx") under `folder`, subfolders included, in the order the
// file system lists them, whose name contains `fragment`. None when there is none or the folder
// cannot be read.
[[nodiscard]] std::optional<std::filesystem::path> find_report_files(
    const std::string& fragment, const std::filesystem::path& folder);

// Renames `path` to `new_name` in the same folder; none when that fails (a file of that name
// exists, the source is gone). Never replaces an existing file.
[[nodiscard]] std::optional<std::filesystem::path> rename_xlsx_file(
    const std::filesystem::path& path, const std::string& new_name);

// The two kinds of time the waiting below lets pass: the short looks while nothing has come
// yet, and the fixed pauses a workbook is given around its rename.
enum class Waiting { look, settle };
// How the waiting lets time pass: the program sleeps; a test hands in a pause that only counts
// the time and plays what happens meanwhile.
using Pause = std::function<void(std::chrono::milliseconds, Waiting)>;
void sleep_pause(std::chrono::milliseconds how_long, Waiting);

// How often the waiting below looks into the folder.
inline constexpr std::chrono::milliseconds kDownloadLook{100};

// Waits for a downloaded workbook whose name contains `fragment` and renames it to `target` +
// ".xlsx"; a workbook already carrying the target name is returned at once. Looks every
// kDownloadLook for `seconds` in all; a workbook found is given 1.5 s to be finished by the
// browser before the rename and 2 s after it. None when nothing came.
[[nodiscard]] std::optional<std::filesystem::path> wait_download(
    const std::string& fragment, const std::string& target, const std::filesystem::path& folder,
    int seconds = 10, const Pause& pause = sleep_pause);

// True when the browser is writing a download into `folder` now (a partial ".crdownload" file is
// there).
[[nodiscard]] bool download_in_flight(const std::filesystem::path& folder);

// Deletes every file under `folder` (the first failure stops), creates the folder when it does not
// exist, and returns true in every case.
bool delete_all_files(const std::filesystem::path& folder);

}  // namespace plumaro::collect
