// Error texts that importers send to the maker's service (a changed report layout, an item that
// could not be matched). The service client installs the sender at start; until one is installed
// the texts are only kept in memory, so nothing is lost and tests can read them back.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace plumaro::importers {

struct MakerReport {
  std::string text;
  std::string account;
  bool operator==(const MakerReport&) const = default;
};

// Called with every report; must not throw (a throwing sender is ignored).
using MakerReportSender = std::function<void(const MakerReport&)>;

// Installs the sender (an empty function removes it).
void set_maker_report_sender(MakerReportSender sender);

// Keeps the report and hands it to the sender, if one is installed. Never throws.
void report_to_maker(const std::string& text, const std::string& account);

// The reports kept since the start of the process (or the last clear), oldest first.
[[nodiscard]] std::vector<MakerReport> recorded_maker_reports();
void clear_maker_reports();

}  // namespace plumaro::importers
