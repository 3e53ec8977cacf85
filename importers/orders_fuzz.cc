// libFuzzer program for the orders family on whole workbooks: the delivery list and the returns
// list. Input form: importers/import_fuzzing.h; first byte 0 orders, 1 returns.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "importers/import_fuzzing.h"
#include "importers/orders.h"

using namespace plumaro::importers;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::Store store([] {
    SQLite::Database db(plumaro::settings().db_path().string(), SQLite::OPEN_READWRITE);
    db.exec(
        "INSERT INTO optlist (account, optcode, prdcode, deltype, delprice) VALUES "
        "('seller1', '80000000011', '1000001', 'direct', 0), "
        "('seller1', '80000000012', '1000001', 'direct', 0), "
        "('seller1', '80000000013', '1000001', 'jet', 0), "
        "('seller1', '80000000021', '1000002', 'direct', 0);"
        "INSERT INTO discount VALUES ('2025-06-1880000000021', 'seller1', '80000000021', "
        "'2025-06-18', 12900.7)");
  });
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t which = fuzzing::pick(input, 2);
  const std::string& before = store.reset();
  const auto file = store.input("seller1_file.xlsx");
  if (!fuzzing::write_workbook(input, file)) return 0;
  if (which == 0)
    fuzzing::check_refusal(orderListUpdate(file, "seller1"), store, before, "orderListUpdate");
  else
    fuzzing::check_refusal(cancelListupdate(file, "seller1"), store, before, "cancelListupdate");
  return 0;
}
