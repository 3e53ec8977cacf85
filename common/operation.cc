#include "common/operation.h"

#include <charconv>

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

int64_t OperationArgs::whole(const std::string& name) const {
  const std::string value = text(name);
  int64_t out = 0;
  const char* first = value.data();
  const char* last = value.data() + value.size();
  if (first != last && *first == '+') ++first;  // from_chars takes a minus sign only
  auto [end, ec] = std::from_chars(first, last, out);
  if (value.empty() || ec != std::errc() || end != last)
    throw ArgumentError(name + " must be a whole number, not \"" + value + "\"");
  return out;
}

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

Result<nlohmann::ordered_json> run_operation(const Operation& op,
                                             const std::map<std::string, std::string>& given) {
  if (auto unknown = unknown_argument(op, given); !unknown.empty()) return fail(unknown);
  try {
    return op.run(OperationArgs(given, op.args));
  } catch (const std::invalid_argument& e) {
    // Bad argument values are the caller's input: a plain failure, not a crash.
    return fail(e.what());
  }
}

}  // namespace plumaro
