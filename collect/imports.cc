// Adapters from the importers' answers to Status.
#include "collect/imports.h"

#include "importers/ads_import.h"
#include "importers/catalogue.h"
#include "importers/jet_fees.h"
#include "importers/orders.h"

namespace plumaro::collect::imports {
namespace {

Status from(bool ok, const importers::Problems& problems, const std::string& what) {
  if (ok) return plumaro::ok();
  std::string why = what;
  for (const auto& p : problems) why += "; " + p;
  return fail(why);
}

}  // namespace

Status price_file(const std::filesystem::path& file, const std::string& account) {
  importers::Problems p;
  return from(importers::priceFileUpdate(file, account, &p), p, "the price workbook was refused");
}

Status orders(const std::filesystem::path& file, const std::string& account) {
  importers::Problems p;
  return from(importers::orderListUpdate(file, account, &p), p, "the order workbook was refused");
}

Status returns(const std::filesystem::path& file, const std::string& account) {
  importers::Problems p;
  return from(importers::cancelListupdate(file, account, &p), p,
              "the returns workbook was refused");
}

Status coupons(const std::filesystem::path& file, const std::string& account) {
  importers::Problems p;
  return from(importers::discountListUpdate(file, account, &p), p,
              "the coupon workbook was refused");
}

Result<std::string> sold_products(const std::filesystem::path& file, const std::string& account) {
  importers::Problems p;
  auto ids = importers::new_save_sold_prdlist(file, account, &p);
  if (ids) return *ids;
  Status s = from(false, p, "the sales workbook lists no sold product");
  return s.failure();
}

Result<bool> ad_report(const std::filesystem::path& file, const std::string& account) {
  importers::Problems p;
  auto r = importers::adsReportUpdate(file, account, &p);
  if (r == importers::AdsReportResult::kFalse)
    return from(false, p, "the ad report was refused").failure();
  return r == importers::AdsReportResult::kTrue;
}

Status products(const nlohmann::json& page, const std::string& account) {
  importers::Problems p;
  return from(importers::prdinformbyjson(page, account, &p), p, "the product list was refused");
}

Status campaigns(const nlohmann::json& list, const std::string& account) {
  importers::Problems p;
  return from(importers::campaign(list, account, &p), p, "the campaign list was refused");
}

Status ad_group(const nlohmann::json& detail, const std::string& account) {
  try {
    (void)importers::adsgroupupdate(detail, account);
    return plumaro::ok();
  } catch (const std::exception& e) {
    return fail(std::string("the ad group was refused: ") + e.what());
  }
}

Status jet_settlement(const std::string& kind, const std::string& start, const std::string& end,
                      const std::filesystem::path& file, const std::string& account) {
  bool ok = false;
  if (kind == "sellfee")
    ok = importers::jet_sellfee_update(start, end, file, account);
  else if (kind == "jetcost")
    ok = importers::jet_cost_update(start, end, file, account);
  else if (kind == "storagefee")
    ok = importers::storagefee_update(start, end, file, account);
  else if (kind == "returnfee")
    ok = importers::returnfee_update(start, end, file, account);
  else if (kind == "compensation")
    ok = importers::compensation_update(start, end, file, account);
  else
    return fail("unknown settlement kind " + kind);
  if (ok) return plumaro::ok();
  return fail("the " + kind +
              " settlement workbook was refused: " + importers::last_jet_import_error());
}

Status jet_inventory(const importers::JetInventory& inventory, const std::string& account) {
  if (importers::jetCostUpdate(inventory, account)) return plumaro::ok();
  return fail("the jet inventory was refused: " + importers::last_jet_inventory_error());
}

}  // namespace plumaro::collect::imports
