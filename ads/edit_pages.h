// The advertising portal's edit pages as the applier drives them: the way in, a campaign's page,
// a group's page with its two keyword lists, the save and the group detail read back. Each step
// throws collect::StepError (or the driver's error) when the page does not let it be done.
//
// Keywords are matched the way the portal compares them (case and blanks do not count); a row is
// then addressed by the portal's own spelling of it.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "collect/routine.h"
#include "collect/xpath.h"

namespace plumaro::ads {

enum class KeywordList { search, negative };

class EditPages {
 public:
  explicit EditPages(collect::Routine& r) : r_(r) {}

  // Opens the portal's campaign list (signing in through the seller session when asked) in
  // Korean. Throws when the list never shows.
  void enter_portal();

  void open_campaign(const std::string& campaigncode);
  void type_campaign_name(const std::string& name);
  void type_campaign_budget(const std::string& budget);

  void open_group(const std::string& campaigncode, const std::string& groupcode);
  // Opens the list's tab and shows up to 100 keywords a page.
  void open_list(KeywordList list);
  void type_group_name(const std::string& name);
  void type_roas(const std::string& roas);
  void type_non_search_bid(const std::string& bid);
  void type_smart_bid(const std::string& bid);
  void smart_targeting(bool on);
  // Removes the keywords (queue form) found in the list; the others are not there.
  void remove_keywords(KeywordList list, const std::vector<std::string>& keywords);
  // Adds negative keywords up to the group's limit; answers the ones not sent with the reason.
  std::map<std::string, std::string> add_negatives(const std::vector<std::string>& keywords);
  // Adds search keywords one by one, each with its bid from `bids` (100 without one; a bid typed
  // leaves `bids`); answers the ones the portal refused or the limit kept out, with the reason.
  std::map<std::string, std::string> add_searches(const std::vector<std::string>& keywords,
                                                  std::map<std::string, std::string>& bids);
  // Types each bid (keyed by the portal's form of the keyword) into its search keyword's row.
  void type_bids(std::map<std::string, std::string> bids);

  // Saves the page; empty when the portal took the save, else its refusal.
  std::string save();
  // The group detail answer; throws when it is not JSON.
  nlohmann::json group_detail(const std::string& campaigncode, const std::string& groupcode);

 private:
  void open(const std::string& path);
  int count(KeywordList list);
  int last_page(KeywordList list);
  void show_page(KeywordList list, int number, double pause);
  std::vector<std::string> row_keys(KeywordList list);

  collect::Routine& r_;
};

// An XPath string literal of `text`, whatever quotes it holds.
using collect::xpath_literal;

}  // namespace plumaro::ads
