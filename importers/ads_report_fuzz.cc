// libFuzzer program for the daily keyword report workbook of the advertising portal, on a store
// that holds the campaigns of importers/testdata/campaigns.json. Input form:
// importers/import_fuzzing.h (no selector byte: one importer).
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "importers/ads_import.h"
#include "importers/import_fuzzing.h"

using namespace plumaro::importers;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::Store store([] {
    const auto list = nlohmann::json::parse(fuzzing::read_text(
        std::filesystem::path(PLUMARO_FUZZ_SOURCE_DIR) / "importers/testdata/campaigns.json"));
    if (!campaign(list["campaigns"], "seller1")) fuzzing::finding("the campaign fixture failed");
    SQLite::Database db(plumaro::settings().db_path().string(), SQLite::OPEN_READWRITE);
    db.exec(
        "INSERT INTO optlist (account, optcode, prdcode, deltype) VALUES "
        "('seller1', '80000000011', '1000001', 'direct'), "
        "('seller1', '80000000021', '1000002', 'jet');"
        "INSERT INTO discount VALUES ('2025-06-1880000000021', 'seller1', '80000000021', "
        "'2025-06-18', 12900.7);"
        "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderamount, adscost, "
        "clickcnt) VALUES ('seller1', '2025-06-19', '80000000021', '1000002', 'jet', 5000, 999, "
        "9)");
  });
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string& before = store.reset();
  const auto file = store.input("seller1_ads_file.xlsx");
  if (!fuzzing::write_workbook(input, file)) return 0;
  fuzzing::check_refusal(adsReportUpdate(file, "seller1"), store, before, "adsReportUpdate");
  return 0;
}
