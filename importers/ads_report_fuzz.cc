// libFuzzer program for the daily keyword report workbook of the advertising portal, on a store
// that holds the campaigns of importers/testdata/campaigns.json. Input form:
// importers/import_fuzzing.h (no selector byte: one importer).
#include <cstddef>
#include <cstdint>

#include "importers/ads_import.h"
#include "importers/import_fuzzing.h"

using namespace plumaro::importers;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::Store store(fuzzing::Fixture{
      "INSERT INTO optlist (account, optcode, prdcode, deltype) VALUES "
      "('seller1', '80000000011', '1000001', 'direct'), "
      "('seller1', '80000000021', '1000002', 'jet');"
      "INSERT INTO discount VALUES ('2025-06-1880000000021', 'seller1', '80000000021', "
      "'2025-06-18', 12900.7);"
      "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderamount, adscost, "
      "clickcnt) VALUES ('seller1', '2025-06-19', '80000000021', '1000002', 'jet', 5000, 999, 9)",
      true});
  const auto in = store.workbook_input(data, size, 1, "seller1_ads_file.xlsx");
  if (!in) return 0;
  fuzzing::check_refusal(adsReportUpdate(in->second, "seller1"), store, "adsReportUpdate");
  return 0;
}
