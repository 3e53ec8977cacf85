/*
 * The value at hand decides the SQLite storage class; bind_number leaves that choice to
 * bound_integer, so a caller can ask beforehand which kind it will get.
 */
#include "store/bind.h"

#include <cmath>

namespace plumaro::store {

void bind_json(SQLite::Statement& statement, int index, const nlohmann::json& value) {
  if (value.is_null()) {
    statement.bind(index);
  } else if (value.is_boolean()) {
    statement.bind(index, value.get<bool>() ? 1 : 0);
  } else if (value.is_number_integer()) {
    // This branch has to come before the is_number one, which is true for integers too. A JSON 2.0
    // counts as a float and binds as a real.
    statement.bind(index, value.get<int64_t>());
  } else if (value.is_number()) {
    statement.bind(index, value.get<double>());
  } else if (value.is_string()) {
    statement.bind(index, value.get<std::string>());
  } else {
    statement.bind(index, value.dump());
  }
}

std::optional<int64_t> bound_integer(double value) {
  // The cast below is undefined for NaN and out-of-range doubles, so both are ruled out first;
  // 9e15 lies just under 2^53.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9e15) {
    return static_cast<int64_t>(value);
  }
  return std::nullopt;
}

void bind_number(SQLite::Statement& statement, int index, double value) {
  if (const auto whole = bound_integer(value)) {
    statement.bind(index, *whole);
  } else {
    statement.bind(index, value);
  }
}

void bind_text_or_null(SQLite::Statement& statement, int index,
                       const std::optional<std::string>& value) {
  if (value) {
    statement.bind(index, *value);
  } else {
    // Binding an index without a value stores NULL; an empty text that is present takes the other
    // branch.
    statement.bind(index);
  }
}

}  // namespace plumaro::store
