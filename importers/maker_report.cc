#include "importers/maker_report.h"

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

}  // namespace

MakerReportSender set_maker_report_sender(MakerReportSender s) {
  std::lock_guard lock(guard());
  std::swap(sender(), s);
  return s;
}

void report_to_maker(const std::string& text, const std::string& account) {
  MakerReportSender send;
  {
    std::lock_guard lock(guard());
    send = sender();
  }
  if (!send) return;
  try {
    send(MakerReport{text, account});
  } catch (...) {
    // The report is a courtesy to the maker; the import's own result does not depend on it.
    log_error("report to the maker (\"" + text + "\", " + account +
              ") not sent: " + current_exception_text());
  }
}

MakerReportRecorder::MakerReportRecorder()
    : previous_(set_maker_report_sender([this](const MakerReport& r) {
        std::lock_guard lock(mu_);
        reports_.push_back(r);
      })) {}

MakerReportRecorder::~MakerReportRecorder() { (void)set_maker_report_sender(std::move(previous_)); }

std::vector<MakerReport> MakerReportRecorder::reports() const {
  std::lock_guard lock(mu_);
  return reports_;
}

}  // namespace plumaro::importers
