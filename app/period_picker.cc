#include "app/period_picker.h"

#include "app/routes.h"
#include "common/operation.h"
#include "common/parse.h"
#include "store/dates.h"
#include "store/periods.h"

namespace plumaro::app {
using nlohmann::ordered_json;

namespace {

// The period of three texts (the session's or the picker's choice) by the reports' rule within
// the page's reach. The session is signed, so only a value this program wrote can be there, but
// an old cookie of an earlier version must not break a page.
Result<reports::Period> period_of(const std::string& start, const std::string& end,
                                  const std::string& type, PeriodReach reach) {
  const bool any = reach == PeriodReach::any_day;
  const int64_t low = any ? -store::kMostDaysBack : 1;
  return reports::make_period(parse::whole_or(start, 7, low, store::kMostDaysBack),
                              parse::whole_or(end, 1, low, store::kMostDaysBack),
                              type.empty() ? "simple" : type);
}

}  // namespace

Args period_args(const reports::Period& period) {
  return {{"start", std::to_string(period.start)},
          {"end", std::to_string(period.end)},
          {"type", period.type}};
}

Args with_period(const reports::Period& period, Args args) {
  args.merge(period_args(period));
  return args;
}

PeriodStep period_step(Page& p, PeriodReach reach, const std::string& prdcode,
                       const char* range_key) {
  Session& s = p.session();
  store::QueryArgs query;
  for (const char* name : {"type", "start_date", "end_date", "month", "year"})
    if (p.request().has_param(name)) query[name] = p.request().get_param_value(name);
  // date_select_confirm keeps the previous choice for a query it cannot work out.
  const store::PeriodChoice choice =
      store::date_select_confirm(query, s.text(session_key::start_date),
                                 s.text(session_key::end_date), s.text(session_key::type), prdcode);
  PeriodStep out;
  if (auto period = period_of(choice.start_date, choice.end_date, choice.type, reach)) {
    out.period = *period;
  } else if (parse::whole_or(choice.start_date, 0) < parse::whole_or(choice.end_date, 0)) {
    // A reversed period is not kept: the page falls back to the last seven days and says so.
    // Any other choice the reports would refuse (only an old cookie holds one) falls back
    // silently.
    flash(p, "기간의 시작일이 종료일보다 늦습니다. 최근 7일을 보여 드립니다.", FlashStyle::danger);
  }
  const reports::Period& d = out.period;
  s.set(session_key::start_date, std::to_string(d.start));
  s.set(session_key::end_date, std::to_string(d.end));
  s.set(session_key::type, d.type);

  auto ranges =
      run_step("get_date_ranges", [] { return Result<ordered_json>(store::get_date_ranges()); });
  out.vars = {
      {range_key, ranges ? *ranges
                         : ordered_json{{"month_range", ordered_json::array()},
                                        {"year_range", ordered_json::array()}}},
      {"datetype", d.type},
      {"days_cnt", d.days()},
      {"start_date", std::to_string(d.start)},
      {"end_date", std::to_string(d.end)},
      {"start_date_str", store::cal_date(d.start)},
      {"end_date_str", store::cal_date(d.end)},
  };
  // The picker's partial shows the bar that reloads in place for a page of any-day reach and
  // the navigating form for one that ends yesterday.
  out.vars["any_day_reach"] = reach == PeriodReach::any_day;
  // The picker marks the kind and the preset in use (mustache cannot compare texts).
  out.vars["is_" + d.type] = true;
  for (const char* n : {"7", "14", "30", "90"})
    out.vars["simple_" + std::string(n)] = d.type == "simple" && std::to_string(d.start) == n;
  return out;
}

reports::Period session_period(Page& p, PeriodReach reach) {
  Session& s = p.session();
  auto period = period_of(s.text(session_key::start_date), s.text(session_key::end_date),
                          s.text(session_key::type), reach);
  return period ? *period : reports::Period{};
}

}  // namespace plumaro::app
