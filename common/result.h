// The one way an operation says whether it worked: a Result<T> holds either the value or a
// Failure, whose message is written for the seller ("the ad report has no rows of yesterday"),
// with optional details for the operator (file, sheet, row and column; JSON field).
//
// Store operations, importers, collection steps and reports return Result<T> (or Status, the
// Result without a value). A page or a peer that needs the domain's own result word ("fail",
// "not_yesterday") converts at that edge. Results must be looked at: the type is [[nodiscard]].
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace plumaro {

struct Failure {
  std::string message;
  std::vector<std::string> details;

  // The message and then each detail, "; " between them: one line for a log or the operator.
  [[nodiscard]] std::string text() const {
    std::string out = message;
    for (const auto& d : details) (out += out.empty() ? "" : "; ") += d;
    return out;
  }
};

// A failure with its message and details; converts into any Result<T>.
[[nodiscard]] inline Failure fail(std::string message, std::vector<std::string> details = {}) {
  return Failure{std::move(message), std::move(details)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok().
  [[nodiscard]] const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  [[nodiscard]] T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  [[nodiscard]] T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  // The failure; only when !ok().
  [[nodiscard]] const Failure& failure() const {
    assert(!ok());
    return std::get<1>(state_);
  }
  // The failure's message; empty when ok().
  [[nodiscard]] const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(state_).message;
  }

 private:
  std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: implicit

  [[nodiscard]] bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }

  [[nodiscard]] const Failure& failure() const {
    assert(!ok());
    return *failure_;
  }
  [[nodiscard]] const std::string& error() const {
    static const std::string none;
    return ok() ? none : failure_->message;
  }

 private:
  std::optional<Failure> failure_;
};

using Status = Result<void>;

// The successful Status.
[[nodiscard]] inline Status ok() { return Status{}; }

}  // namespace plumaro
