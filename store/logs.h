// The collection log (table log: which collection step ran for which account on which day) and
// the report-request log (table requested_report_name: reports requested from the seller portal
// today, so that a later run downloads them instead of asking again). The writes answer with a
// Status; the reads pass database errors to the caller as SQLite::Exception. Reads never delete:
// they leave out what is no longer on record, and remove_stale_requests() clears it away.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace plumaro::store {

// True when the step `action` is still to be done today for `account`: no entry of today (or
// later) exists for that action and account. Read it as "still to do?": true means not done yet.
[[nodiscard]] bool logCheck(const std::string& action, const std::string& account);

// Appends one entry as given.
Status logUpdate(const std::string& account, const std::string& action, const std::string& context,
                 const std::string& logdate);

// The day from which an incremental collection or import starts: for the full-history actions
// (log_prdinformbyjson2, log_jetfive, log_prdinformByJson, log_jetcost) the day before the last
// entry, or 2000-01-01; for the others the later of the last entry and today - 7, or today - 7.
[[nodiscard]] std::string searchFrom(const std::string& action, const std::string& account);

struct RequestedReport {
  std::string report_name;
  std::string report_term;
  std::string account;
  bool operator==(const RequestedReport&) const = default;
};

// Records a report request of today (requests of earlier days are removed first).
Status logging_requested_report_name(const std::string& report_type, const std::string& report_name,
                                     const std::string& report_term, const std::string& account);
// Removes the requests that no read below sees any more: those of earlier days, and jet requests
// (names with "_jet_") older than 1.9 hours. What the reads answer does not depend on it.
Status remove_stale_requests();

// A request is on record on the day it was made; a jet request only for its first 1.9 hours.
// The latest request of today of this type and account; empty texts when there is none.
[[nodiscard]] RequestedReport return_requested_report_info(const std::string& report_type,
                                                           const std::string& account);
// Forgets the account's requests of this type (an ad report that turned out useless is asked for
// anew).
Status forget_requested_reports(const std::string& report_type, const std::string& account);
// True when no request with exactly this name is on record.
[[nodiscard]] bool is_need_download(const std::string& report_name);
// The report terms on record for this type and account, in the order they were recorded.
[[nodiscard]] std::vector<std::string> return_jet_report_info(const std::string& report_type,
                                                              const std::string& account);
// The name of the first request with this term made in the last 1.9 hours, whatever its kind;
// none when there is no such request.
[[nodiscard]] std::optional<std::string> return_jet_report_name(const std::string& report_term);

// Number of the account's options delivered by jet (0: the account has no jet items). Despite
// the name it is a count, not a yes/no: callers test `> 0`.
[[nodiscard]] int64_t is_jet_drive(const std::string& account);
// None when the jet settlement step already ran today; else the day from which to list settlement
// reports: the later of the last run and today - 14, or today - 14.
[[nodiscard]] std::optional<std::string> return_jet_start_date(const std::string& account);

}  // namespace plumaro::store
