// Progress of a collection run.
#include "collect/progress.h"

#include <utility>

namespace plumaro::collect {

// Holds the state of a collection run and turns it into display text and JSON. begin resets it,
// account and step replace the one current step, and end closes the run. These methods and
// snapshot take the same mutex, so a snapshot never shows a half-made update. item_label and
// describe use no run state of their own, so snapshot can call describe while it holds the lock.
// An item without a label is shown by its own name.
std::string item_label(const std::string& item) {
  static const std::pair<const char*, const char*> kLabels[] = {
      {"products", "상품 목록"},        {"ad-report", "광고 보고서"},
      {"price", "가격·재고 파일"},      {"orders", "직접배송 주문"},
      {"returns", "직접배송 반품"},     {"jet-settlements", "로켓그로스 정산 자료"},
      {"coupons", "프로모션(쿠폰)"},    {"jet-cost", "로켓그로스 비용"},
      {"campaigns", "캠페인·광고그룹"},
  };
  for (const auto& [name, label] : kLabels)
    if (item == name) return label;
  return item;
}

// The counter names the step under way, not those finished: done 2 of total 5 reads "[3/5]", and a
// total of 0 leaves it out. A stage other than sign-in, recompute or request is worded as download
// and import.
std::string describe(const RunStep& s) {
  std::string what;
  if (s.stage == "sign-in")
    what = "판매자 센터 로그인";
  else if (s.stage == "recompute")
    what = "일별 매출·마진 계산";
  else
    what = item_label(s.item) + (s.stage == "request" ? " 요청" : " 다운로드·반영");
  if (s.total == 0) return s.account + " " + what;
  return s.account + " [" + std::to_string(s.done + 1) + "/" + std::to_string(s.total) + "] " +
         what;
}

void RunProgress::begin(int accounts) {
  std::lock_guard<std::mutex> lock(mu_);
  running_ = true;
  next_.clear();
  index_ = 0;
  count_ = accounts;
  step_ = {};
}

// index counts from 0; snapshot adds 1 for display. Clearing the step keeps the previous account's
// item from showing under the new name.
void RunProgress::account(int index, const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  index_ = index;
  step_ = {};
  step_.account = name;
}

void RunProgress::step(const RunStep& step) {
  std::lock_guard<std::mutex> lock(mu_);
  step_ = step;
}

// The last step and the account count stay until the next begin; snapshot blanks only the text and
// the account index once running_ is false.
void RunProgress::end(const std::string& next) {
  std::lock_guard<std::mutex> lock(mu_);
  running_ = false;
  next_ = next;
}

// Ignored during a run, where begin has cleared next_ and end will set it.
void RunProgress::settle(const std::string& next) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!running_) next_ = next;
}

nlohmann::ordered_json RunProgress::snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return {{"running", running_},
          {"account", step_.account},
          {"account_index", running_ ? index_ + 1 : 0},
          {"account_count", count_},
          {"item", step_.item},
          {"stage", step_.stage},
          {"done", step_.done},
          {"total", step_.total},
          {"text", running_ && !step_.stage.empty() ? describe(step_) : std::string()},
          {"next", next_}};
}

}  // namespace plumaro::collect
