// libFuzzer program for the orders family on whole workbooks: the delivery list and the returns
// list. Input form: importers/import_fuzzing.h; first byte 0 orders, 1 returns.
#include <cstddef>
#include <cstdint>

#include "importers/import_fuzzing.h"
#include "importers/orders.h"

using namespace plumaro::importers;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::Store store(fuzzing::Fixture{
      "INSERT INTO optlist (account, optcode, prdcode, deltype, delprice) VALUES "
      "('seller1', '80000000011', '1000001', 'direct', 0), "
      "('seller1', '80000000012', '1000001', 'direct', 0), "
      "('seller1', '80000000013', '1000001', 'jet', 0), "
      "('seller1', '80000000021', '1000002', 'direct', 0);"
      "INSERT INTO discount VALUES ('2025-06-1880000000021', 'seller1', '80000000021', "
      "'2025-06-18', 12900.7)"});
  const auto in = store.workbook_input(data, size, 2, "seller1_file.xlsx");
  if (!in) return 0;
  const auto& [which, file] = *in;
  if (which == 0)
    fuzzing::check_refusal(orderListUpdate(file, "seller1"), store, "orderListUpdate");
  else
    fuzzing::check_refusal(cancelListupdate(file, "seller1"), store, "cancelListupdate");
  return 0;
}
