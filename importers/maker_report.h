// Error texts that importers send to the maker's service (a changed report layout, an item that
// could not be matched). Where they go is registered once: app/'s start-up installs the service's
// sender before any thread starts. Without a sender (a tool or test that installs none) a report
// goes nowhere; tests install a MakerReportRecorder to read them back. Nothing is kept in the
// process, so a long run holds no growing list.
#pragma once

#include <functional>
#include <mutex>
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

// Installs the sender (an empty function removes it) and returns the one it replaces.
MakerReportSender set_maker_report_sender(MakerReportSender sender);

// Hands the report to the sender, if one is installed. Never throws.
void report_to_maker(const std::string& text, const std::string& account);

// For tests: records every report while it lives, in place of the installed sender, which it puts
// back at the end.
class MakerReportRecorder {
 public:
  MakerReportRecorder();
  ~MakerReportRecorder();
  MakerReportRecorder(const MakerReportRecorder&) = delete;
  MakerReportRecorder& operator=(const MakerReportRecorder&) = delete;
  // The reports so far, oldest first.
  [[nodiscard]] std::vector<MakerReport> reports() const;

 private:
  mutable std::mutex mu_;
  std::vector<MakerReport> reports_;
  MakerReportSender previous_;
};

}  // namespace plumaro::importers
