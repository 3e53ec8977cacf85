// The toast's test double: keeps the texts it was asked to show, in order, and shows nothing.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/notifier.h"

namespace plumaro::platform::testing {

class FakeNotifier : public Notifier {
 public:
  void send_window_message(const std::string& text) override {
    std::lock_guard lock(mu_);
    texts_.push_back(text);
  }
  [[nodiscard]] std::vector<std::string> texts() const {
    std::lock_guard lock(mu_);
    return texts_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> texts_;
};

}  // namespace plumaro::platform::testing
