/*
 * Turns day offsets into dates and refuses periods that make no sense. make_period holds the rules
 * and answers with a Result; period_arg applies them to operation arguments and throws the refusal
 * instead.
 */
#include "reports/period.h"

#include <array>

#include "store/dates.h"

namespace plumaro::reports {

std::string Period::first_day() const { return store::cal_date(start); }
std::string Period::last_day() const { return store::cal_date(end); }

Result<Period> make_period(int64_t start, int64_t end, const std::string& type) {
  static constexpr std::array<std::string_view, 5> kTypes = {"simple", "total", "modal", "month",
                                                             "year"};
  bool known = false;
  for (auto t : kTypes) known = known || t == type;
  if (!known) return fail("unknown period kind \"" + type + "\"");
  // Equal values pass and mean a single day: 1 and 1 is yesterday. The sign is not checked, so a
  // negative end lies after today.
  if (start < end)
    return fail("the period is reversed: it starts " + std::to_string(start) +
                " days before today but ends " + std::to_string(end) + " days before today");
  return Period{start, end, type};
}

Period period_arg(const OperationArgs& args) {
  const std::string type = args.declares("type") ? args.text("type") : "simple";
  auto p = make_period(args.whole("start"), args.whole("end"), type);
  if (!p) throw ArgumentError(p.error());
  return *p;
}

}  // namespace plumaro::reports
