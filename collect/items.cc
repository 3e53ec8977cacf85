// The collection run over the items.
#include "collect/items.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "collect/ad_report.h"
#include "collect/campaign_capture.h"
#include "collect/coupons.h"
#include "collect/download_folder.h"
#include "collect/imports.h"
#include "collect/jet_cost.h"
#include "collect/jet_settlements.h"
#include "collect/order_workbook.h"
#include "collect/price_workbook.h"
#include "collect/product_capture.h"
#include "collect/returns_workbook.h"
#include "collect/run_log.h"
#include "collect/wing_sign_in.h"
#include "common/clock.h"
#include "store/disk_full.h"
#include "store/logs.h"

namespace plumaro::collect {
namespace {

// What an item's request leaves for its download and import.
struct Carry {
  Status requested = ok();
  bool nothing_listed = false;                // the portal's "no-order"
  std::optional<std::string> list_address;    // jet settlements
  std::optional<std::filesystem::path> file;  // returns (downloaded at once)
  std::optional<importers::JetInventory> inventory;
};

using Step = Status (*)(Routine&, Carry&);

struct Item {
  const char* name;
  const char* action;  // collection-log action
  bool jet_only;
  bool logs_itself;             // the routine writes its own success entry
  bool needs_coupons;           // its import waits until the coupons are collected today
  const char* request_failure;  // failure entry contexts
  const char* finish_failure;
  Step request;
  Step finish;  // none: the request does everything
};

Status as_status(const Failure& f) { return f; }

Status req_products(Routine& r, Carry&) { return capture_product_list(r); }
Status req_campaigns(Routine& r, Carry&) { return capture_campaigns(r); }

Status req_ad_report(Routine& r, Carry&) {
  auto got = request_ad_report(r);
  return got ? ok() : as_status(got.failure());
}

Status fin_ad_report(Routine& r, Carry&) {
  auto file = download_ad_report(r);
  if (!file) return file.failure();
  r.step("광고보고서 업데이트");
  auto imported = imports::ad_report(*file, r.account());
  if (!imported) return r.failed(imported.error(), true);
  if (!*imported) {
    // A report without yesterday is of no use: ask for a new one next time.
    if (auto s = store::forget_requested_reports("ads_report", r.account()); !s)
      return r.failed(s.error(), false);
    std::error_code ec;
    std::filesystem::remove(*file, ec);
    return r.failed("the report holds no row of yesterday; a new one is requested next time",
                    false);
  }
  return ok();
}

Status req_price(Routine& r, Carry&) { return request_price_workbook(r); }
Status fin_price(Routine& r, Carry&) { return download_price_workbook(r, waits::kSlowDownload); }

Status req_orders(Routine& r, Carry& c) {
  auto got = request_order_workbook(r);
  if (!got) return got.failure();
  c.nothing_listed = *got == Listing::empty;
  return ok();
}

Status fin_orders(Routine& r, Carry& c) {
  if (c.nothing_listed) return ok();
  auto file = await_order_workbook(r, waits::kLongDownload);
  if (!file) return file.failure();
  r.step("직접배송 주문 업데이트");
  if (auto imported = imports::orders(*file, r.account()); !imported)
    return r.failed(imported.error(), true);
  return ok();
}

Status req_returns(Routine& r, Carry& c) {
  auto got = download_returns_workbook(r);
  if (!got) return got.failure();
  c.nothing_listed = !got->has_value();
  if (got->has_value()) c.file = **got;
  return ok();
}

Status fin_returns(Routine& r, Carry& c) {
  if (c.nothing_listed) return ok();
  r.step("직접배송 반품 업데이트");
  if (auto imported = imports::returns(*c.file, r.account()); !imported)
    return r.failed(imported.error(), true);
  return ok();
}

Status req_jet_settlements(Routine& r, Carry& c) {
  auto got = request_settlement_reports(r);
  if (!got) return got.failure();
  c.nothing_listed = !got->has_value();
  if (got->has_value()) c.list_address = **got;
  return ok();
}

Status fin_jet_settlements(Routine& r, Carry& c) {
  if (c.nothing_listed) return ok();
  return download_settlement_reports(r, *c.list_address);
}

// No product sold in two weeks is an answer, not a failure: the coupons are collected with
// nothing in them, so the imports that wait for the coupons go ahead.
Status req_coupons(Routine& r, Carry& c) {
  auto got = prepare_coupon_list(r);
  if (!got) return got.failure();
  c.nothing_listed = *got == Listing::empty;
  return ok();
}

Status fin_coupons(Routine& r, Carry& c) {
  if (c.nothing_listed) return ok();
  auto file = download_coupon_workbook(r);
  if (!file) return file.failure();
  r.step("프로모션 업데이트");
  if (auto imported = imports::coupons(*file, r.account()); !imported)
    return r.failed(imported.error(), true);
  return ok();
}

Status req_jet_cost(Routine& r, Carry& c) {
  auto got = capture_jet_cost(r);
  if (!got) return got.failure();
  c.inventory = std::move(*got);
  return ok();
}

Status fin_jet_cost(Routine& r, Carry& c) {
  r.step("제트코스트 업데이트 최종 실패");
  if (auto imported = imports::jet_inventory(*c.inventory, r.account()); !imported)
    return r.failed(imported.error(), true);
  return ok();
}

// In the order of the request phase. The product list comes first: a fresh store learns from it
// which options are jet options, and so whether the jet items are due.
const Item kItems[] = {
    {"products", "log_prdinformByJson", false, true, false, "Json_상품수집", "Json_상품수집",
     req_products, nullptr},
    {"ad-report", "log_adsreport", false, false, true, "광고보고서_클릭_오류",
     "광고보고서 업데이트 오류", req_ad_report, fin_ad_report},
    {"price", "log_pricefile", false, false, false, "상품파일 클릭 오류", "상품파일 업데이트 오류",
     req_price, fin_price},
    {"orders", "log_orderlist", false, false, true, "주문파일_클릭오류",
     "직접배송 주문 업데이트 오류", req_orders, fin_orders},
    {"returns", "log_cancellist", false, false, true, "캔슬파일_클릭오류",
     "직접배송 주문 업데이트 오류", req_returns, fin_returns},
    {"jet-settlements", "log_jetfive", true, false, false, "제트5종 정산자료 실패",
     "제트 5종 업데이트 오류", req_jet_settlements, fin_jet_settlements},
    {"coupons", "log_promotion", false, false, false, "프로모션 파일 클릭 오류",
     "프로모션 업데이트 오류", req_coupons, fin_coupons},
    {"jet-cost", "log_jetcost", true, false, false, "제트비용_수집오류",
     "제트코스트 업데이트 최종 실패", req_jet_cost, fin_jet_cost},
    {"campaigns", "log_campaign", false, true, false, "캠페인_정보수집_오류",
     "캠페인_정보수집_오류", req_campaigns, nullptr},
};

// The order of the download and import phase.
const char* const kFinishOrder[] = {"price",     "jet-cost", "jet-settlements", "coupons",
                                    "ad-report", "orders",   "returns"};

// "{item}: {step}: {why}" without the item, which the report names already.
std::string reason(const std::string& item, const std::string& message) {
  const std::string prefix = item + ": ";
  return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
}

struct Running {
  const Item* item;
  Carry carry;
  ItemReport* report;
  bool requested = false;
};

}  // namespace

const std::vector<std::string>& item_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& i : kItems) n.push_back(i.name);
    return n;
  }();
  return names;
}

std::vector<std::string> pending_items(const std::string& account) {
  const bool jet = store::is_jet_drive(account) > 0;
  std::vector<std::string> out;
  for (const auto& item : kItems)
    if ((jet || !item.jet_only) && store::logCheck(item.action, account)) out.push_back(item.name);
  return out;
}

std::vector<ItemReport> collect_items(const std::vector<std::string>& items, const RunSetup& setup,
                                      RunStart* start) {
  const std::string& account = setup.account;
  std::vector<ItemReport> reports;
  std::vector<Running> due;
  reports.reserve(std::size(kItems));
  for (const auto& item : kItems) {
    if (std::find(items.begin(), items.end(), item.name) == items.end()) continue;
    reports.push_back({item.name, Outcome::skipped, ""});
    if (!store::logCheck(item.action, account))
      reports.back().why = "already done today";
    else
      due.push_back({&item, {}, nullptr});
  }
  // Pointers into `reports` only once it stops growing.
  for (auto& d : due)
    for (auto& rep : reports)
      if (rep.item == d.item->name) d.report = &rep;
  if (due.empty()) return reports;

  auto fail_all = [&](const std::string& why) {
    for (auto& d : due) {
      d.report->outcome = Outcome::failed;
      d.report->why = why;
    }
    return reports;
  };

  using Clock = std::chrono::steady_clock;
  const auto run_began = Clock::now();
  std::optional<Browser> browser;
  try {
    browser.emplace(Profile::collection, setup.browser);
  } catch (const std::exception& e) {
    return fail_all(std::string("start: the browser could not be started: ") + e.what());
  }
  organize_folder_in_background(browser->download_folder());

  // Steps: the sign-in, each item's request and each import after it.
  RunStep step{account, "", "sign-in", 0, 1};
  for (const auto& d : due) step.total += d.item->finish ? 2 : 1;
  auto report_step = [&](const std::string& item, const char* stage) {
    step.item = item;
    step.stage = stage;
    if (setup.progress) setup.progress(step);
    ++step.done;
  };
  report_step("", "sign-in");

  std::string sign_in_message;
  SignInContext ctx;
  ctx.variant = SignInVariant::collection;
  ctx.base_url = setup.portals.wing;
  ctx.wait_scale = setup.wait_scale;
  ctx.code_entry = setup.code_entry;
  ctx.progress = [](const std::string&) {};
  ctx.flash = [&](const std::string& m, const std::string& category) {
    if (sign_in_message.empty()) sign_in_message = m;
    flash(setup.flash, m, category);
  };
  if (!sign_in(*browser, account, setup.password, ctx))
    return fail_all("sign-in: " + (sign_in_message.empty()
                                       ? std::string("the seller portal refused the sign-in")
                                       : sign_in_message));

  if (start) {
    start->seconds = std::chrono::duration<double>(Clock::now() - run_began).count();
    start->fixed_pauses = browser->fixed_pauses();
  }
  // Adds the time and the fixed pauses of one phase of an item to its report.
  struct Timed {
    Timed(Browser& b, ItemReport& r) : b(b), r(r), began(Clock::now()), paused(b.fixed_pauses()) {}
    ~Timed() {
      r.seconds += std::chrono::duration<double>(Clock::now() - began).count();
      r.fixed_pauses += b.fixed_pauses() - paused;
    }
    Browser& b;
    ItemReport& r;
    Clock::time_point began;
    double paused;
  };

  auto routine = [&](const Item& item) {
    return Routine(*browser, account, setup.portals, setup.wait_scale, item.name, "");
  };
  bool told_disk_full = false;
  auto failed = [&](Running& d, const Status& s, const char* context) {
    d.report->outcome = Outcome::failed;
    d.report->why = reason(d.item->name, s.error());
    if (store::says_disk_full(s.failure().text())) {
      // Nothing of the item was written; what the seller can do about it is the one thing to say.
      d.report->why = std::string("disk: ") + store::kDiskFull;
      if (!told_disk_full) flash(setup.flash, store::kDiskFullPage, "alert-danger far fa-bell");
      told_disk_full = true;
    }
    log_failure(account, context);
  };
  auto collected = [&](Running& d) {
    d.report->outcome = Outcome::collected;
    if (d.item->logs_itself) return;
    const bool no_period = d.item->jet_only && d.carry.nothing_listed;
    Status s =
        store::logUpdate(account, d.item->action, no_period ? "no-result" : "", clock::today());
    if (!s) {
      // Imported but not logged: the next run collects it again, which the imports allow.
      d.report->outcome = Outcome::failed;
      d.report->why =
          "log: " + (store::says_disk_full(s.failure().text()) ? store::kDiskFull : s.error());
    }
  };

  // Request phase: each routine gets a second try, as the portals' pages fail now and then.
  for (auto& d : due) {
    report_step(d.item->name, "request");
    if (d.item->jet_only && store::is_jet_drive(account) == 0) {
      d.report->why = "the account has no jet options";
      if (d.item->finish) ++step.done;
      continue;
    }
    Timed timed(*browser, *d.report);
    Routine r = routine(*d.item);
    Status s = d.item->request(r, d.carry);
    if (!s) s = d.item->request(r, d.carry);
    if (!s) {
      failed(d, s, d.item->request_failure);
      if (d.item->finish) ++step.done;
      continue;
    }
    d.requested = true;
    if (!d.item->finish) collected(d);
  }

  // Download and import phase.
  for (const char* name : kFinishOrder) {
    auto it = std::find_if(due.begin(), due.end(),
                           [&](const Running& d) { return std::string(d.item->name) == name; });
    if (it == due.end() || !it->requested) continue;
    Running& d = *it;
    report_step(d.item->name, "import");
    if (d.item->needs_coupons && store::logCheck("log_promotion", account)) {
      // Its workbook stays in the folder; the next run imports it once the coupons are in.
      d.report->outcome = Outcome::failed;
      d.report->why = "waiting for the coupons: kept for the next run, which imports it";
      continue;
    }
    Timed timed(*browser, *d.report);
    Routine r = routine(*d.item);
    Status s = ok();
    try {
      s = d.item->finish(r, d.carry);
    } catch (const std::exception& e) {
      s = r.failed(e.what());
    }
    if (s)
      collected(d);
    else
      failed(d, s, d.item->finish_failure);
  }
  return reports;
}

}  // namespace plumaro::collect
