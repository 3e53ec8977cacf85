// The read operations of keyword analysis by name, for the pages and `plumaroctl report`.
#include "keywords/analysis.h"

namespace plumaro::keywords {

// Pairs each operation name with its argument names and a lambda that pulls those arguments out as
// text, calls the matching read and hands its JSON back as a successful result.
const std::vector<Operation>& analysis_operations() {
  using nlohmann::ordered_json;
  // Built on the first call and kept for the program's life, so the returned reference stays
  // valid.
  static const std::vector<Operation> all = {
      {"keyword_analysis",
       {{"keyword", ""}},
       [](const OperationArgs& a) -> Result<ordered_json> {
         // Typed " Camping Chair" is looked up as "campingchair".
         return keyword_analysis(normalize_keyword(a.text("keyword")));
       }},
      {"rel_keyword_analysis",
       {{"keyword", ""}, {"groupcode", ""}},
       [](const OperationArgs& a) -> Result<ordered_json> {
         return rel_keyword_analysis(normalize_keyword(a.text("keyword")), a.text("groupcode"));
       }},
      {"search_result",
       {{"keyword", ""}},
       [](const OperationArgs& a) -> Result<ordered_json> {
         return search_result(normalize_keyword(a.text("keyword")));
       }},
      {"autocomplete",
       {{"query", ""}},
       [](const OperationArgs& a) -> Result<ordered_json> {
         // Starts as an array so that no matches give [] instead of null.
         ordered_json out = ordered_json::array();
         for (const auto& k : autocomplete(a.text("query"))) out.push_back(k);
         return out;
       }},
  };
  return all;
}

}  // namespace plumaro::keywords
