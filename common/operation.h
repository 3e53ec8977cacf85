// A read operation reachable by name: the reports, ads and keyword modules describe each of their
// operations once (name, argument names with their defaults, the function), and both the pages
// and `plumaroctl report OPERATION NAME=VALUE...` reach the same function through it.
//
// This is the seam between the pages and the modules: an operation never throws. Store reads
// throw by contract (store/db.h); run_operation, and run_step for a write a page makes, turn
// such an exception into a failure with the seller's message and the exception's text as its
// detail, and log it. Nothing above them catches.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/result.h"

namespace plumaro {

// An argument an operation accepts, with the text it takes when the caller leaves it out.
struct OperationArg {
  std::string name;
  std::string fallback;
};

// A value given for an argument could not be read as the operation needs it.
class ArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The arguments of one call: what the caller gave, else each argument's fallback.
class OperationArgs {
 public:
  OperationArgs(std::map<std::string, std::string> given, std::vector<OperationArg> accepted)
      : given_(std::move(given)), accepted_(std::move(accepted)) {}

  // The argument's text. Throws ArgumentError for a name the operation did not declare (a
  // programming error in the operation's table, reported rather than guessed).
  [[nodiscard]] std::string text(const std::string& name) const;
  // The argument as a whole number by the rule of common/parse.h ("7", "-3"). Throws ArgumentError
  // naming the argument and the value.
  [[nodiscard]] int64_t whole(const std::string& name) const;
  // True when the caller gave the argument.
  [[nodiscard]] bool given(const std::string& name) const { return given_.count(name) != 0; }
  // True when the operation declares the argument.
  [[nodiscard]] bool declares(const std::string& name) const;

 private:
  std::map<std::string, std::string> given_;
  std::vector<OperationArg> accepted_;
};

struct Operation {
  std::string name;
  std::vector<OperationArg> args;
  // The result as the page gets it: a record (object), a list (array), a count (number) or a
  // result word (string).
  std::function<Result<nlohmann::ordered_json>(const OperationArgs&)> run;
};

// A message naming the first given argument that `op` does not accept (and the ones it does), or
// an empty text when every name is accepted.
[[nodiscard]] std::string unknown_argument(const Operation& op,
                                           const std::map<std::string, std::string>& given);

// What a seller reads when a figure could not be read (the store is locked, damaged or missing).
inline constexpr const char* kUnreadable = "수치를 불러오지 못했습니다. 잠시 후 다시 열어 주세요.";

// The failure an exception of a step becomes: an ArgumentError or std::invalid_argument is the
// caller's input, a failure with its message; any other exception is a failure with `message`
// and, as detail, `what` and the exception's text, which is also logged.
[[nodiscard]] Failure failure_of(const std::string& what, const std::exception& e,
                                 const std::string& message);

// Runs `step` (a function answering a Result or Status) so that it never throws: see failure_of.
// For a write a page makes outside the operation tables; read operations go through run_operation.
template <class F>
[[nodiscard]] auto run_step(const std::string& what, const F& step,
                            const std::string& message = kUnreadable) -> decltype(step()) {
  try {
    return step();
  } catch (const std::exception& e) {
    return failure_of(what, e, message);
  }
}

// Calls `op` with the given arguments; never throws. An argument name the operation does not
// accept is a failure naming it; an exception of the operation is a failure by run_step's rule.
[[nodiscard]] Result<nlohmann::ordered_json> run_operation(
    const Operation& op, const std::map<std::string, std::string>& given);

}  // namespace plumaro
