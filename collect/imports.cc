// Adapters from the importers' answers to the Status the routines pass on.
#include "collect/imports.h"

#include <algorithm>

#include "importers/ads_import.h"
#include "importers/catalogue.h"
#include "importers/jet_fees.h"
#include "importers/orders.h"
#include "store/disk_full.h"

namespace plumaro::collect::imports {
namespace {

// The importer's own message and reasons, after what was refused; for a full disk, what the seller
// can do about it. The steps above pass the message on as the item's failure line.
Failure refusal(const Failure& f, const std::string& what) {
  // Only the text is swapped for a full disk; the details go along unchanged in both cases. An
  // importer text "bad header" under "the order workbook was refused" becomes "the order workbook
  // was refused: bad header".
  return fail(what + ": " + (store::says_disk_full(f.text()) ? store::kDiskFull : f.text()),
              f.details);
}

// For importers that answer a plain Status. The failure is read only after success is ruled out,
// and a success is answered with a new ok().
Status refused(const Status& s, const std::string& what) {
  if (s) return plumaro::ok();
  return refusal(s.failure(), what);
}

}  // namespace

Status price_file(const std::filesystem::path& file, const std::string& account) {
  return refused(importers::priceFileUpdate(file, account), "the price workbook was refused");
}

Status orders(const std::filesystem::path& file, const std::string& account) {
  return refused(importers::orderListUpdate(file, account), "the order workbook was refused");
}

// The answer is tested here instead of going through refused(); whatever else it holds on success
// is dropped.
Status returns(const std::filesystem::path& file, const std::string& account) {
  auto r = importers::cancelListupdate(file, account);
  if (r) return plumaro::ok();
  return refusal(r.failure(), "the returns workbook was refused");
}

Status coupons(const std::filesystem::path& file, const std::string& account) {
  return refused(importers::discountListUpdate(file, account), "the coupon workbook was refused");
}

// Has three outcomes: the IDs, an empty optional when nothing was sold, and a failure for
// everything else. Callers must test the Result before they look into the optional.
Result<std::optional<std::string>> sold_products(const std::filesystem::path& file,
                                                 const std::string& account) {
  auto ids = importers::new_save_sold_prdlist(file, account);
  if (ids) return std::optional<std::string>(*ids);
  const auto& d = ids.failure().details;
  // "Nothing sold" arrives as a failure and is told apart only by its details. One detail that
  // contains the marker is enough, even with other text around it.
  if (std::any_of(d.begin(), d.end(), [](const std::string& detail) {
        return detail.find(importers::kNothingSold) != std::string::npos;
      }))
    return std::optional<std::string>();
  return fail("the sales workbook gave no sold product: " + ids.error(), ids.failure().details);
}

// The bool is not the success flag: a Result holding false is still a stored report. fin_ad_report
// relies on the difference, as it deletes the file and forgets the request only on false.
Result<bool> ad_report(const std::filesystem::path& file, const std::string& account) {
  auto r = importers::adsReportUpdate(file, account);
  if (!r) return refusal(r.failure(), "the ad report was refused");
  return r->has_yesterday;
}

Status products(const nlohmann::json& page, const std::string& account) {
  return refused(importers::prdinformbyjson(page, account), "the product list was refused");
}

Status campaigns(const nlohmann::json& list, const std::string& account) {
  return refused(importers::campaign(list, account), "the campaign list was refused");
}

Status ad_group(const nlohmann::json& detail, const std::string& account) {
  return refused(importers::adsgroupupdate(detail, account), "the ad group was refused");
}

Status jet_settlement(const std::string& kind, const std::string& start, const std::string& end,
                      const std::filesystem::path& file, const std::string& account) {
  // Starts as a failure, so a kind that matches no branch is refused instead of passing silently:
  // "x" ends as "the x settlement workbook was refused: unknown settlement kind x". The names are
  // compared exactly, including case.
  Status s = fail("unknown settlement kind " + kind);
  if (kind == "sellfee")
    s = importers::jet_sellfee_update(start, end, file, account);
  else if (kind == "jetcost")
    s = importers::jet_cost_update(start, end, file, account);
  else if (kind == "storagefee")
    s = importers::storagefee_update(start, end, file, account);
  else if (kind == "returnfee")
    s = importers::returnfee_update(start, end, file, account);
  else if (kind == "compensation")
    s = importers::compensation_update(start, end, file, account);
  return refused(s, "the " + kind + " settlement workbook was refused");
}

// Takes what capture_jet_cost read in the request phase; no file is involved.
Status jet_inventory(const importers::JetInventory& inventory, const std::string& account) {
  return refused(importers::jetCostUpdate(inventory, account), "the jet inventory was refused");
}

}  // namespace plumaro::collect::imports
