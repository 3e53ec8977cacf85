/*
 * Turns a jet kind, a file and an account into a call of the matching importer and a line for the
 * operator. Settlement kinds share one signature and are looked up in a table; the inventory kind
 * takes its own path through JSON. The registered callbacks receive just a file and an account, so
 * the period reaches them through one process-wide object, which must be filled before a
 * settlement callback runs.
 */
#include "cli/jet_import_cmd.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "importers/jet_fees.h"
#include "importers/jet_inventory.h"

namespace plumaro::cli {
namespace {

using SettlementImport = Status (*)(const std::string&, const std::string&,
                                    const std::filesystem::path&, const std::string&);

struct SettlementKind {
  const char* kind;
  SettlementImport run;
};

// A new settlement kind needs a row here, which makes it run, and one in add_jet_import_kinds,
// which makes the import command offer it.
constexpr SettlementKind kSettlements[] = {
    {"jet-sellfee", importers::jet_sellfee_update},
    {"jet-cost", importers::jet_cost_update},
    {"jet-storage", importers::storagefee_update},
    {"jet-returnfee", importers::returnfee_update},
    {"jet-compensation", importers::compensation_update},
};

}  // namespace

// Built once, on first use, from the settlement table plus the inventory kind, so callers may keep
// the reference.
const std::vector<std::string>& jet_import_kinds() {
  static const std::vector<std::string> kinds = [] {
    std::vector<std::string> k;
    for (const auto& s : kSettlements) k.emplace_back(s.kind);
    k.emplace_back("jet-inventory");
    return k;
  }();
  return kinds;
}

bool is_jet_import_kind(const std::string& kind) {
  for (const auto& k : jet_import_kinds())
    if (k == kind) return true;
  return false;
}

// Both dates start empty, which run_jet_import refuses for a settlement kind.
JetImportPeriod& jet_import_period() {
  static JetImportPeriod period;
  return period;
}

void add_jet_import_kinds(ImportKinds& kinds) {
  const std::pair<const char*, const char*> whats[] = {
      {"jet-sellfee", "jet sales fee settlement workbook (needs --start and --end)"},
      {"jet-cost", "jet warehousing and shipping settlement workbook (needs --start and --end)"},
      {"jet-storage", "jet storage fee settlement workbook (needs --start and --end)"},
      {"jet-returnfee", "jet return pickup and restocking workbook (needs --start and --end)"},
      {"jet-compensation", "jet inventory compensation workbook (needs --start and --end)"},
      {"jet-inventory", "jet inventory page as JSON (six collections, see docs/reference.md)"},
  };
  for (const auto& [name, what] : whats) {
    const std::string kind = name;
    kinds.push_back(
        {kind, what, [kind](const std::filesystem::path& file, const std::string& account) {
           // Read when the import runs, not at registration, so dates set in between are seen.
           const auto& period = jet_import_period();
           const auto line = run_jet_import(kind, file, account, period.start, period.end);
           if (!line) return ImportOutcome{false, "false", line.failure().details, line.error()};
           // The success line travels in `problems` because those are the lines that get printed;
           // nothing is wrong here.
           return ImportOutcome{true, "true", {*line}, {}};
         }});
  }
}

// An unknown kind gives false, so it is not asked for a period.
bool jet_kind_needs_period(const std::string& kind) {
  return is_jet_import_kind(kind) && kind != "jet-inventory";
}

// The account and the file are checked first, whatever the kind, so an unknown kind is reported
// only when both are good. `start` and `end` are ignored for jet-inventory.
Result<std::string> run_jet_import(const std::string& kind, const std::filesystem::path& file,
                                   const std::string& account, const std::string& start,
                                   const std::string& end) {
  constexpr const char* kRefused = "the import was not started";
  if (account.empty() || account == "all")
    return fail(kRefused, {"--account must name one seller account"});
  if (!std::filesystem::is_regular_file(file))
    return fail(kRefused, {"no such file: " + file.string()});
  // What went wrong, with the kind and the file first so the operator knows which import it was.
  auto failed = [&](const Failure& f) {
    std::vector<std::string> details{kind + " import of " + file.string() + " failed"};
    details.insert(details.end(), f.details.begin(), f.details.end());
    return fail(f.message, std::move(details));
  };
  if (kind == "jet-inventory") {
    std::ifstream in(file);
    nlohmann::json j;
    try {
      // An empty file lands in the catch too, since parsing no input throws. JSON that parses but
      // has the wrong shape is refused by the conversion below.
      j = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
      return fail(kRefused, {file.string() + " is not JSON: " + e.what()});
    }
    const auto inventory = importers::jet_inventory_from_json(j);
    if (!inventory) return failed(inventory.failure());
    if (const auto done = importers::jetCostUpdate(*inventory, account); !done)
      return failed(done.failure());
    return "imported " + std::to_string(inventory->titles.size()) + " items and " +
           std::to_string(inventory->costs.size()) + " cost estimates for " + account;
  }
  for (const auto& s : kSettlements) {
    if (kind != s.kind) continue;
    // Checked inside the match, before the importer is called, and either date missing is enough
    // to refuse.
    if (start.empty() || end.empty())
      return fail(kRefused, {kind + " needs the period: --start and --end"});
    if (const auto done = s.run(start, end, file, account); !done) return failed(done.failure());
    return "imported " + file.string() + " as " + kind + " for " + account + ", period " + start +
           " ~ " + end;
  }
  return fail(kRefused, {"unknown import kind: " + kind});
}

}  // namespace plumaro::cli
