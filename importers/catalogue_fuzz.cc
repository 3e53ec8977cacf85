// libFuzzer program for the catalogue family on whole workbooks: the price and inventory
// workbook, the applied coupons and the sales analysis. Input form: importers/import_fuzzing.h;
// first byte 0 price, 1 coupons, 2 sales analysis.
#include <cstddef>
#include <cstdint>

#include "importers/catalogue.h"
#include "importers/import_fuzzing.h"

using namespace plumaro::importers;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::Store store(fuzzing::Fixture{
      "INSERT INTO optlist (account, optcode, prdcode, deltype, price) VALUES "
      "('seller1', '80000000011', '1000001', 'direct', 16900), "
      "('seller1', '80000000012', '1000001', 'direct', 10000), "
      "('seller1', '80000000031', '1000003', 'jet', 0);"
      "INSERT INTO groupprdlist (account, campaigncode, groupcode, prdcode, optcode) VALUES "
      "('seller1', '300', '400', '99999999', '80000000031');"
      "INSERT INTO discount VALUES ('2025-05-2080000000099', 'other', '80000000099', "
      "'2025-05-20', 1)"});
  const auto in = store.workbook_input(data, size, 3, "seller1_file.xlsx");
  if (!in) return 0;
  const auto& [which, file] = *in;
  if (which == 0) {
    fuzzing::check_refusal(priceFileUpdate(file, "seller1"), store, "priceFileUpdate");
  } else if (which == 1) {
    fuzzing::check_refusal(discountListUpdate(file, "seller1"), store, "discountListUpdate");
  } else {
    fuzzing::check_refusal(new_save_sold_prdlist(file, "seller1"), store, "new_save_sold_prdlist");
    if (store.dump_now() != store.before())
      fuzzing::finding("new_save_sold_prdlist wrote to the store");
  }
  return 0;
}
