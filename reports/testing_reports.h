// For the report tests: a small seller around a year end (today 2024-01-02, so the default
// period 7..1 runs from 2023-12-26 to January 1), a test fixture that sets it up for each test,
// and a way to read one figure of an operation reached by name, as plumaroctl and the pages reach
// it.
//
// Account "acc": product 100 (options 1001 jet, 1002 and 1004 direct, 1003 auto-generated, 1005
// unsold) with sales, refunds, ads and a day whose margin is below -100 % of its amount; product
// 200 (no option on the storefront); 300 (no sales); 500 (refunds only); 600 (a cost without
// sales); the placeholder 99999999. Account "other": product 400.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/operation.h"
#include "reports/operations.h"
#include "store/testing_store.h"

namespace plumaro::reports::testing {

struct TotalRow {
  std::string account = "acc";
  std::string orderdate;
  std::string optcode;
  std::string prdcode;
  std::string deltype = "direct";
  int64_t orderq = 0, orderamount = 0, shipamount = 0, returncnt = 0, margin = 0, adscost = 0,
          adsorderamount = 0, adsorderq = 0, impressioncnt = 0, clickcnt = 0, pageview = 0,
          sellfee = 0, storagefee = 0, returnfee = 0, compensation = 0;
  // NULL unless set: a seller without jet rows has no jet cost at all.
  int64_t jetcost = -1;
};

class ReportStore {
 public:
  ReportStore() : pin_("2024-01-02 09:00:00") {
    auto s = store_.settings();
    s.storefront_base_url = "https://shop.example/";
    s.wing_base_url = "https://wing.example";
    store_.use_settings(s);
    store_.exec(
        "INSERT INTO prdlist (account, prdcode, prdname, thumb, createat, sellfee, onsale) VALUES"
        " ('acc', '100', 'Alpha', 't100', '2023-06-01', 10.8, 'Y'),"
        " ('acc', '200', 'Beta', NULL, '2023-09-01', NULL, NULL),"
        " ('acc', '300', NULL, NULL, '2023-10-01', NULL, NULL),"
        " ('acc', '500', 'Epsilon', 't500', '2023-01-01', NULL, NULL),"
        " ('acc', '600', 'Zeta', NULL, '2023-01-02', NULL, NULL),"
        " ('acc', '99999999', 'unknown', NULL, '2023-12-01', NULL, NULL),"
        " ('other', '400', 'Delta', 't400', '2023-05-01', NULL, NULL);"
        "INSERT INTO optlist (account, optcode, prdcode, dispcode, optname, deltype, stock, price,"
        " prdcost, jetcost, thumb) VALUES"
        " ('acc', '1001', '100', '9001', 'A-red', 'jet', 10, 10000, 3000, 2000, 'ot1001'),"
        " ('acc', '1002', '100', '9002', 'A-blue', 'direct', 0, 12000, NULL, NULL, NULL),"
        " ('acc', '1003', '100', '', '(자동생성) A', 'jet', 5, NULL, NULL, NULL, NULL),"
        " ('acc', '1004', '100', '9004', 'A-big', 'direct', 100, NULL, NULL, NULL, NULL),"
        " ('acc', '1005', '100', NULL, 'A-none', 'direct', 7, NULL, NULL, NULL, NULL),"
        " ('acc', '2001', '200', '', 'B', 'direct', 3, NULL, NULL, NULL, NULL),"
        " ('acc', '3001', '300', '9300', 'C', 'direct', NULL, NULL, NULL, NULL, NULL),"
        " ('acc', '9999', '99999999', '9999', 'X', 'direct', 1, NULL, NULL, NULL, NULL),"
        " ('other', '4001', '400', '9400', 'D', 'direct', 1, NULL, NULL, NULL, NULL);"
        "INSERT INTO groupprdlist (account, campaigncode, groupcode, prdcode, optcode) VALUES"
        " ('acc', '71', '501', '100', '1001'), ('acc', '72', '502', '100', '1004'),"
        " ('acc', '73', '99999999', '100', '1002'), ('acc', '71', '503', '200', '2001');"
        "INSERT INTO adsgroup (account, campaigncode, groupcode, groupname) VALUES"
        " ('acc', '71', '501', 'G-one'), ('acc', '72', '502', NULL),"
        " ('acc', '71', '503', 'G-three');"
        "INSERT INTO campaign (account, campaigncode, campaignname) VALUES ('acc', '71', 'C-one');"
        "INSERT INTO adsreport (account, adsdate, groupcode, prdcode, exeoptcode, soldoptcode,"
        " dispchannel, keyword, adsorderq, adscost, adsorderamount) VALUES"
        " ('acc', '2024-01-01', '501', '100', '1001', '1002', 's', 'k', 1, 3000, 9000),"
        " ('acc', '2023-12-31', '501', '100', '1001', '1001', 's', 'k', 2, 0, 0),"
        " ('acc', '2023-12-20', '501', '100', '1001', '1001', 's', 'k', 5, 1000, 0),"
        " ('acc', '2024-01-01', '503', '200', '2001', '1001', 's', 'k', 7, 400, 0);");
    add({{.orderdate = "2024-01-01",
          .optcode = "1001",
          .prdcode = "100",
          .deltype = "jet",
          .orderq = 3,
          .orderamount = 30000,
          .returncnt = -1,
          .margin = 6000,
          .adscost = 5000,
          .adsorderamount = 18500,
          .adsorderq = 2,
          .impressioncnt = 1000,
          .clickcnt = 40,
          .pageview = 200,
          .sellfee = 3300,
          .jetcost = 4500},
         {.orderdate = "2023-12-31",
          .optcode = "1002",
          .prdcode = "100",
          .orderq = 1,
          .orderamount = 10000,
          .shipamount = 3000,
          .margin = -20000,
          .pageview = 50,
          .sellfee = 1430},
         {.orderdate = "2023-12-31",
          .optcode = "1003",
          .prdcode = "100",
          .deltype = "jet",
          .adscost = 800,
          .impressioncnt = 300,
          .clickcnt = 3},
         {.orderdate = "2023-12-28",
          .optcode = "1004",
          .prdcode = "100",
          .orderq = 14,
          .orderamount = 70000,
          .margin = 14000,
          .adscost = 1000,
          .impressioncnt = 500,
          .clickcnt = 5,
          .pageview = 100,
          .sellfee = 7700},
         {.orderdate = "2023-12-30",
          .optcode = "1001",
          .prdcode = "100",
          .deltype = "jet",
          .orderq = -1,
          .orderamount = -10000,
          .returncnt = -1,
          .margin = -2000,
          .adsorderamount = 1500,
          .storagefee = 500,
          .returnfee = 300,
          .compensation = 2000},
         {.orderdate = "2023-12-27",
          .optcode = "1001",
          .prdcode = "100",
          .deltype = "jet",
          .orderq = -1,
          .orderamount = -4000,
          .returncnt = -1,
          .margin = -1000},
         {.orderdate = "2023-12-27",
          .optcode = "2001",
          .prdcode = "200",
          .orderq = 1,
          .orderamount = 4000,
          .margin = 500},
         {.orderdate = "2023-12-31",
          .optcode = "2001",
          .prdcode = "200",
          .orderq = 2,
          .orderamount = 8000,
          .margin = 1056},
         {.orderdate = "2023-12-29",
          .optcode = "5001",
          .prdcode = "500",
          .orderq = -1,
          .orderamount = -2000,
          .returncnt = -1,
          .margin = -500},
         {.orderdate = "2023-12-29", .optcode = "6001", .prdcode = "600", .margin = -700},
         {.orderdate = "2024-01-01",
          .optcode = "9999",
          .prdcode = "99999999",
          .orderq = 1,
          .orderamount = 1000},
         {.orderdate = "2023-12-15",
          .optcode = "1001",
          .prdcode = "100",
          .deltype = "jet",
          .orderq = 5,
          .orderamount = 50000,
          .margin = 10000},
         {.orderdate = "2023-11-20",
          .optcode = "1001",
          .prdcode = "100",
          .deltype = "jet",
          .orderq = 9,
          .orderamount = 90000,
          .margin = 9000},
         {.account = "other",
          .orderdate = "2024-01-01",
          .optcode = "4001",
          .prdcode = "400",
          .orderq = 1,
          .orderamount = 7000,
          .margin = 700}});
  }

  void add(const std::vector<TotalRow>& rows) const {
    auto db = store_.db();
    SQLite::Statement q(db,
                        "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderq,"
                        " orderamount, shipamount, returncnt, margin, adscost, adsorderamount,"
                        " adsorderq, impressioncnt, clickcnt, pageview, sellfee, storagefee,"
                        " returnfee, compensation, jetcost) VALUES"
                        " (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const auto& r : rows) {
      int i = 1;
      for (const auto* t : {&r.account, &r.orderdate, &r.optcode, &r.prdcode, &r.deltype})
        q.bind(i++, *t);
      for (int64_t v : {r.orderq, r.orderamount, r.shipamount, r.returncnt, r.margin, r.adscost,
                        r.adsorderamount, r.adsorderq, r.impressioncnt, r.clickcnt, r.pageview,
                        r.sellfee, r.storagefee, r.returnfee, r.compensation})
        q.bind(i++, v);
      if (r.jetcost >= 0)
        q.bind(i, r.jetcost);
      else
        q.bind(i);
      q.exec();
      q.reset();
    }
  }

 private:
  store::testing::TestStore store_;
  clock::ScopedPin pin_;
};

using Json = nlohmann::ordered_json;
using Args = std::map<std::string, std::string>;

// Each test of the report operations gets the seller above afresh (`store_` adds rows).
class ReportTest : public ::testing::Test {
 protected:
  ReportStore store_;
};

// The result of the operation `name` with `args`, reached through the catalogue. Fails the test
// when the operation is unknown or answers a failure.
inline nlohmann::ordered_json run(const std::string& name,
                                  const std::map<std::string, std::string>& args) {
  for (const auto& op : report_operations()) {
    if (op.name != name) continue;
    auto r = run_operation(op, args);
    EXPECT_TRUE(r.ok()) << name << ": " << r.error();
    return r.ok() ? *r : nlohmann::ordered_json();
  }
  ADD_FAILURE() << "no operation " << name;
  return {};
}

// The failure message of the operation `name` with `args` (empty when it succeeded).
inline std::string failure_of(const std::string& name,
                              const std::map<std::string, std::string>& args) {
  for (const auto& op : report_operations())
    if (op.name == name) return run_operation(op, args).error();
  ADD_FAILURE() << "no operation " << name;
  return {};
}

// One figure of an operation's result: the JSON pointer's value, as the page gets it.
struct FigureCase {
  std::string operation;
  std::map<std::string, std::string> args;
  std::string pointer;
  nlohmann::ordered_json want;
};

inline void expect_figures(const std::vector<FigureCase>& cases) {
  for (const auto& c : cases) {
    const auto result = run(c.operation, c.args);
    const nlohmann::ordered_json::json_pointer ptr(c.pointer);
    ASSERT_TRUE(result.contains(ptr)) << c.operation << " has no " << c.pointer << ": " << result;
    EXPECT_EQ(result.at(ptr), c.want) << c.operation << " " << c.pointer;
  }
}

// No figure of a result may read NaN or infinity, whatever divisor was 0: numbers are finite
// (JSON writes a non-finite one as null) and no display text is "nan", "inf" or "-inf".
inline void expect_finite_value(const nlohmann::ordered_json& v, const std::string& where) {
  if (v.is_structured()) {
    for (const auto& item : v.items()) expect_finite_value(item.value(), where + "/" + item.key());
  } else if (v.is_number_float()) {
    EXPECT_TRUE(std::isfinite(v.get<double>())) << where;
  } else {
    EXPECT_FALSE(v.is_null()) << where;
    if (v.is_string()) {
      for (const char* bad : {"nan", "inf", "-inf"}) EXPECT_NE(v.get<std::string>(), bad) << where;
    }
  }
}
inline void expect_finite(const std::string& name, const std::map<std::string, std::string>& args) {
  expect_finite_value(run(name, args), name);
}

}  // namespace plumaro::reports::testing
