// The expected fulfilment cost and the sale price of every stored jet item, read from the rows of
// the jet inventory page into the six collections the jet inventory import takes.
#pragma once

#include "collect/routine.h"
#include "importers/jet_inventory.h"

namespace plumaro::collect {

// The page's items (all collections empty when it lists none). The first capture of an account
// reads every item; later ones the items of the last 30 days.
[[nodiscard]] Result<importers::JetInventory> capture_jet_cost(Routine& r);

// One row as the page shows it, turned into the collections (exposed for tests): `lines` is the
// row's visible text, one entry per line; `storefront` the storefront's base address.
void read_inventory_row(const std::vector<std::string>& lines, const std::string& image,
                        const std::string& link, const std::string& prdcode,
                        const std::string& storefront, importers::JetInventory& out);

}  // namespace plumaro::collect
