/*
 * Keeps a table of import kinds, each with a name, a help text and a function that runs one
 * importer on a file for an account. The table is gathered on first use from the functions in
 * kKindTables, and the command takes its help, its name check and its lookup from it, so a new
 * entry appears in all three. Importers return results that are turned into one common outcome: a
 * word to print, further lines, and a message on failure. The command prints the word and lines
 * first and then throws if the import failed.
 */
#include "cli/import_cmd.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "app/startup.h"
#include "cli/jet_import_cmd.h"
#include "importers/ads_import.h"
#include "importers/catalogue.h"
#include "importers/orders.h"
#include "store/disk_full.h"

namespace plumaro::cli {

namespace {

// One entry per importer file that contributes kinds.
constexpr void (*kKindTables[])(ImportKinds&) = {
    add_sales_import_kinds,
    add_jet_import_kinds,
};

// Both failures become runtime errors that name the file; the parser's own text is appended
// because it tells where the input broke.
nlohmann::json read_json(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file.string() + ": cannot be opened");
  try {
    return nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(file.filename().string() + ": not JSON: " + e.what());
  }
}

// The import's answer as printed: "true" or `word` on success, "false" on failure; then the lines
// the operator needs (what a successful import left out, or the failure's details).
template <typename T>
ImportOutcome answer(const Result<T>& result, std::string word = "true",
                     std::vector<std::string> skipped = {}) {
  // On failure the given word and skipped lines are ignored, so callers may pass placeholders for
  // them.
  if (!result) return {false, "false", result.failure().details, result.error()};
  return {true, std::move(word), std::move(skipped), {}};
}

// A JSON file given to a JSON import: its parse failure is the import's failure.
template <typename F>
ImportOutcome with_json(const std::filesystem::path& file, F&& run) {
  nlohmann::json doc;
  try {
    doc = read_json(file);
  } catch (const std::exception& e) {
    return {false, "false", {e.what()}, "the file is not JSON"};
  }
  // Called outside the try, so an exception from the importer is not reported as a file that is
  // not JSON.
  return run(doc);
}

}  // namespace

// The order of the entries here is the order in which the command's help lists them.
void add_sales_import_kinds(ImportKinds& kinds) {
  kinds.push_back({"products", "product search JSON answer (or its body.resultV2 list)",
                   [](const std::filesystem::path& file, const std::string& account) {
                     return with_json(file, [&](const nlohmann::json& doc) {
                       // Starts as the whole document, so a bare list passes through unchanged.
                       // The presence of each key is tested before it is read, because reading a
                       // missing key of a const document is undefined.
                       nlohmann::json list = doc;
                       if (doc.is_object() && doc.contains("body") && doc["body"].is_object() &&
                           doc["body"].contains("resultV2")) {
                         list = doc["body"]["resultV2"];
                       }
                       return answer(importers::prdinformbyjson(list, account));
                     });
                   }});
  kinds.push_back({"price", "price and inventory workbook",
                   [](const std::filesystem::path& file, const std::string& account) {
                     return answer(importers::priceFileUpdate(file, account));
                   }});
  kinds.push_back({"coupons", "workbook of applied coupons",
                   [](const std::filesystem::path& file, const std::string& account) {
                     return answer(importers::discountListUpdate(file, account));
                   }});
  kinds.push_back({"sold-list", "sales-analysis workbook; prints the IDs for the coupon search",
                   [](const std::filesystem::path& file, const std::string& account) {
                     const auto list = importers::new_save_sold_prdlist(file, account);
                     // The importer's value itself is the word printed. A failed result has no
                     // value to dereference, hence the empty string, which answer() then drops in
                     // favour of "false".
                     return answer(list, list ? *list : std::string());
                   }});
  kinds.push_back({"orders", "delivery list workbook",
                   [](const std::filesystem::path& file, const std::string& account) {
                     return answer(importers::orderListUpdate(file, account));
                   }});
  kinds.push_back({"returns", "returns list workbook",
                   [](const std::filesystem::path& file, const std::string& account) {
                     const auto result = importers::cancelListupdate(file, account);
                     // Rows the importer left out are shown even though the import succeeded.
                     return answer(result, "true", result ? *result : importers::Skipped{});
                   }});
  kinds.push_back({"campaigns", "campaign list JSON (an object with \"campaigns\", or the list)",
                   [](const std::filesystem::path& file, const std::string& account) {
                     return with_json(file, [&](const nlohmann::json& doc) {
                       // Either form is accepted: an object gives up its "campaigns" value, and
                       // anything else goes to the importer as it is.
                       const nlohmann::json list =
                           doc.is_object() && doc.contains("campaigns") ? doc["campaigns"] : doc;
                       return answer(importers::campaign(list, account));
                     });
                   }});
  kinds.push_back({"group", "ad group detail JSON",
                   [](const std::filesystem::path& file, const std::string& account) {
                     return with_json(file, [&](const nlohmann::json& doc) {
                       return answer(importers::adsgroupupdate(doc, account));
                     });
                   }});
  kinds.push_back({"ads-report", "ad report workbook (Korean or English headers)",
                   [](const std::filesystem::path& file, const std::string& account) {
                     const auto result = importers::adsReportUpdate(file, account);
                     // The word depends on the result instead of being a plain "true"; on failure
                     // answer() still prints "false".
                     return answer(result, std::string(importers::result_word(result)),
                                   result ? result->skipped : importers::Skipped{});
                   }});
}

const ImportKinds& import_kinds() {
  // Built once, on the first call, and constant afterwards, so pointers to its entries stay valid
  // for the rest of the run.
  static const ImportKinds kinds = [] {
    ImportKinds all;
    for (auto* add : kKindTables) add(all);
    return all;
  }();
  return kinds;
}

void add_import_command(CLI::App& app, const std::string& home) {
  auto* cmd = app.add_subcommand("import", "import one portal file into the store by hand");
  struct Args {
    std::string kind, file, account;
  };
  auto args = std::make_shared<Args>();
  std::vector<std::string> names;
  std::string help = "what the file is:";
  for (const auto& k : import_kinds()) {
    // The same loop fills the accepted names and the help text, which keeps the two in step.
    names.push_back(k.name);
    help += "\n  " + k.name + ": " + k.what;
  }
  cmd->add_option("kind", args->kind, help)->required()->check(CLI::IsMember(names));
  cmd->add_option("file", args->file, "the workbook or JSON file")
      ->required()
      ->check(CLI::ExistingFile);
  cmd->add_option("--account", args->account, "seller account (portal login name)")->required();
  // A kind's function receives just a file and an account, so the period goes through the object
  // behind jet_import_period(). The parser writes to it by reference, so it must outlive this
  // function.
  cmd->add_option("--start", jet_import_period().start,
                  "first day of a jet settlement period (YYYY-MM-DD)");
  cmd->add_option("--end", jet_import_period().end,
                  "last day of a jet settlement period (YYYY-MM-DD)");
  cmd->callback([args, &home] {
    // required() asks only that the option be given, so an empty value has to be refused here.
    if (args->account.empty()) throw CLI::ValidationError("--account", "must not be empty");
    std::optional<std::filesystem::path> h;
    if (!home.empty()) h = std::filesystem::path(home);
    app::start_up(h);
    // The IsMember check admits only names from this same table, so the pointer is set when the
    // loop ends. Were two entries to share a name, the later one would be used.
    const ImportKind* kind = nullptr;
    for (const auto& k : import_kinds()) {
      if (k.name == args->kind) kind = &k;
    }
    const ImportOutcome out = kind->run(args->file, args->account);
    std::printf("%s\n", out.word.c_str());
    // These lines are what a successful import left out, or the details of a failed one.
    for (const auto& p : out.problems) std::printf("%s\n", p.c_str());
    std::fflush(stdout);
    if (!out.ok) {
      // The disk-full wording may be in the message or in any detail, so both are searched. The
      // details were already printed above, so the exception carries just the message or the
      // disk-full text.
      std::string all = out.message;
      for (const auto& p : out.problems) all += "\n" + p;
      throw std::runtime_error("import " + args->kind + " failed: " +
                               (store::says_disk_full(all) ? store::kDiskFull : out.message));
    }
  });
}

}  // namespace plumaro::cli
