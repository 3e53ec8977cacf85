/*
 * Passes error texts from importers to one process-wide sender, with a single mutex over the
 * shared state; an exception from the sender is logged and goes no further.
 */
#include "importers/maker_report.h"

#include <mutex>

#include "common/log.h"

namespace plumaro::importers {
namespace {

std::mutex& guard() {
  static std::mutex m;
  return m;
}
MakerReportSender& sender() {
  static MakerReportSender s;
  return s;
}
std::vector<MakerReport>& kept() {
  static std::vector<MakerReport> v;
  return v;
}

}  // namespace

void set_maker_report_sender(MakerReportSender s) {
  std::lock_guard lock(guard());
  sender() = std::move(s);
}

void report_to_maker(const std::string& text, const std::string& account) {
  MakerReportSender send;
  MakerReport report{text, account};
  {
    std::lock_guard lock(guard());
    kept().push_back(report);
    // Copied under the lock and called after it is released, so a slow sender blocks no other
    // thread here, and one that calls back into these functions doesn't deadlock.
    send = sender();
  }
  if (!send) return;
  try {
    send(report);
  } catch (...) {
    // The report is a courtesy to the maker; the import's own result does not depend on it.
    log_error("report to the maker (\"" + text + "\", " + account +
              ") not sent: " + current_exception_text());
  }
}

std::vector<MakerReport> recorded_maker_reports() {
  std::lock_guard lock(guard());
  return kept();
}

void clear_maker_reports() {
  std::lock_guard lock(guard());
  kept().clear();
}

}  // namespace plumaro::importers
