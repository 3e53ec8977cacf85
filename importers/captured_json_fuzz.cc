// libFuzzer program for the JSON the collection captures from the portals: a page of the product
// search, the campaign list and the detail of one ad group, on a store that holds the campaigns
// of importers/testdata/campaigns.json. Input: first byte 0 products, 1 campaigns, 2 group
// detail; the rest is the JSON (input that is not JSON never reaches an importer).
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "importers/ads_import.h"
#include "importers/catalogue.h"
#include "importers/import_fuzzing.h"

using namespace plumaro::importers;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::Store store(fuzzing::Fixture{"", true});
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t which = fuzzing::pick(input, 3);
  const auto json = nlohmann::json::parse(input, nullptr, false);
  if (json.is_discarded()) return 0;
  store.reset();
  if (which == 0)
    fuzzing::check_refusal(prdinformbyjson(json, "seller1"), store, "prdinformbyjson");
  else if (which == 1)
    fuzzing::check_refusal(campaign(json, "seller1"), store, "campaign");
  else
    fuzzing::check_refusal(adsgroupupdate(json, "seller1"), store, "adsgroupupdate");
  return 0;
}
