/*
 * Runs a named operation on text arguments and turns what goes wrong into a failure. Argument
 * names are checked against the operation's table first; then the operation's function runs inside
 * run_step and reads its values through OperationArgs, which puts the declared fallback where the
 * caller gave nothing. An exception thrown there ends in failure_of, which decides between the
 * caller's mistake and a logged error.
 */
#include "common/operation.h"

#include "common/log.h"
#include "common/parse.h"

namespace plumaro {

std::string OperationArgs::text(const std::string& name) const {
  if (auto it = given_.find(name); it != given_.end()) return it->second;
  for (const auto& a : accepted_)
    if (a.name == name) return a.fallback;
  throw ArgumentError("the operation reads an argument it does not declare: " + name);
}

bool OperationArgs::declares(const std::string& name) const {
  for (const auto& a : accepted_)
    if (a.name == name) return true;
  return false;
}

// A fallback is parsed by the same rule as a given value, so a declared default that is no whole
// number throws here too.
int64_t OperationArgs::whole(const std::string& name) const {
  const std::string value = text(name);
  auto v = parse::whole(value);
  if (!v) throw ArgumentError(name + " must be a whole number, not \"" + value + "\"");
  return *v;
}

// The map is ordered by name, so with several unknown arguments the alphabetically first is
// reported, not the first one typed.
std::string unknown_argument(const Operation& op, const std::map<std::string, std::string>& given) {
  for (const auto& [name, value] : given) {
    bool known = false;
    for (const auto& a : op.args) known = known || a.name == name;
    if (known) continue;
    std::string names;
    for (const auto& a : op.args) names += (names.empty() ? "" : ", ") + a.name;
    return op.name + " takes no argument " + name +
           (names.empty() ? " (it takes none)" : " (it takes " + names + ")");
  }
  return {};
}

Failure failure_of(const std::string& what, const std::exception& e, const std::string& message) {
  // Bad argument values are the caller's input: a plain failure, not a crash.
  if (dynamic_cast<const std::invalid_argument*>(&e) != nullptr) return fail(e.what());
  // Only this branch logs: the reader gets the general message, while the exception's text goes to
  // the log and the detail.
  log_error(what + " failed: " + e.what());
  return fail(message, {what + ": " + e.what()});
}

Result<nlohmann::ordered_json> run_operation(const Operation& op,
                                             const std::map<std::string, std::string>& given) {
  // This check comes first because OperationArgs::text returns a given value without asking
  // whether its name is declared.
  if (auto unknown = unknown_argument(op, given); !unknown.empty()) return fail(unknown);
  return run_step(op.name, [&] { return op.run(OperationArgs(given, op.args)); });
}

}  // namespace plumaro
