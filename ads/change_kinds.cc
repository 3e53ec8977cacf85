/*
 * Keeps one fixed table of change kinds and finds an entry in it by its settype or by its Korean
 * label. Both lookups scan the same table, compare exactly and return a copy, or nothing when no
 * entry matches.
 */
#include "ads/change_kinds.h"

namespace plumaro::ads {

const std::vector<ChangeKind>& change_kinds() {
  // Built on the first call and shared afterwards. Its views point at string literals, so a copied
  // kind stays valid after the lookup returns.
  static const std::vector<ChangeKind> kinds = {
      {"campaign_name", ChangeLevel::kCampaign, "캠페인 이름변경"},
      {"campaign_onoff", ChangeLevel::kCampaign, "캠페인 온오프"},
      {"campaign_budget", ChangeLevel::kCampaign, "캠페인 예산변경"},
      {"group_name", ChangeLevel::kGroup, "그룹이름 변경"},
      {"group_onoff", ChangeLevel::kGroup, "그룹 온오프"},
      {"group_roas", ChangeLevel::kGroup, "그룹 목표ROAS 변경"},
      {"smarttargeting_onoff", ChangeLevel::kGroup, "스마트타게팅 온오프"},
      {"smarttargeting_pricing", ChangeLevel::kGroup, "스마트타게팅 입찰가"},
      {"nonkeyword_pricing", ChangeLevel::kGroup, "비검색영역 입찰가 변경"},
      {"change_cpc", ChangeLevel::kKeyword, "수동키워드 입찰가 변경"},
      {"add_searchlist", ChangeLevel::kKeyword, "검색키워드 추가/삭제"},
      {"add_blacklist", ChangeLevel::kKeyword, "제외키워드 등록"},
  };
  return kinds;
}

std::optional<ChangeKind> kind_of_settype(std::string_view settype) {
  for (const auto& k : change_kinds())
    if (k.settype == settype) return k;
  return std::nullopt;
}

std::optional<ChangeKind> kind_of_label(std::string_view label) {
  for (const auto& k : change_kinds())
    if (k.label == label) return k;
  return std::nullopt;
}

}  // namespace plumaro::ads
