// libFuzzer program for the five jet settlement workbooks of a period (2025-06-01 to 2025-06-15).
// Input form: importers/import_fuzzing.h; first byte 0 sales fees, 1 warehousing and shipping,
// 2 storage, 3 return pickup and restocking, 4 inventory compensation.
#include <cstddef>
#include <cstdint>

#include "importers/import_fuzzing.h"
#include "importers/jet_fees.h"

using namespace plumaro::importers;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the store is set up on the first input and reused by the later ones. The rows offer
  // an option with both costs, one whose costs are NULL, a jet total whose option 1009 has no
  // optlist row, and a 'direct' total beside it.
  static fuzzing::Store store(fuzzing::Fixture{
      "INSERT INTO prdlist (account, prdcode, prdname, sellfee) VALUES ('acc', '100', 'A', 11), "
      "('acc', '200', 'B', 11);"
      "INSERT INTO optlist (account, optcode, prdcode, deltype, price, prdcost, jetcost) VALUES "
      "('acc', '1001', '100', 'jet', 9000, 4000, 3000), "
      "('acc', '1002', '200', 'jet', 10000, NULL, NULL);"
      "INSERT INTO total (account, orderdate, optcode, deltype, storagefee, returnfee) VALUES "
      "('acc', '2025-06-03', '1009', 'jet', 999, 999), "
      "('acc', '2025-06-03', '5000', 'direct', 7, 7)"});
  using Import = plumaro::Status (*)(const std::string&, const std::string&,
                                     const std::filesystem::path&, const std::string&);
  // The input picks an entry by position, so the order must follow the numbering of the first
  // byte; one shared signature lets a single call serve all five.
  static const std::pair<Import, const char*> imports[] = {
      {jet_sellfee_update, "jet_sellfee_update"},
      {jet_cost_update, "jet_cost_update"},
      {storagefee_update, "storagefee_update"},
      {returnfee_update, "returnfee_update"},
      {compensation_update, "compensation_update"}};
  const auto in = store.workbook_input(data, size, std::size(imports), "jet.xlsx");
  if (!in) return 0;
  const auto& [run, name] = imports[in->first];
  // Period and account match the fixture: its totals of 2025-06-03 fall between the two days.
  fuzzing::check_refusal(run("2025-06-01", "2025-06-15", in->second, "acc"), store, name);
  return 0;
}
