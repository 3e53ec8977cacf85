// The jet kinds of `plumaroctl import`: the five settlement workbooks of a period and the jet
// inventory JSON. The import command looks a kind up here and hands the file over.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/import_cmd.h"
#include "common/result.h"

namespace plumaro::cli {

// The settlement period given to `import` with --start and --end; read by the settlement kinds.
struct JetImportPeriod {
  std::string start, end;
};
[[nodiscard]] JetImportPeriod& jet_import_period();

// Adds the jet kinds to the import command's table.
void add_jet_import_kinds(ImportKinds& kinds);

// jet-sellfee, jet-cost, jet-storage, jet-returnfee, jet-compensation, jet-inventory.
[[nodiscard]] const std::vector<std::string>& jet_import_kinds();
[[nodiscard]] bool is_jet_import_kind(const std::string& kind);
// True for the settlement kinds, which need the period (--start, --end).
[[nodiscard]] bool jet_kind_needs_period(const std::string& kind);

// Imports `file` as `kind` for `account` (the store must be set up). Returns a line for the
// operator, or the failure, whose details say which import failed and why.
Result<std::string> run_jet_import(const std::string& kind, const std::filesystem::path& file,
                                   const std::string& account, const std::string& start,
                                   const std::string& end);

}  // namespace plumaro::cli
