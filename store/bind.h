// Binding outside values to statement parameters, the same way in every store operation and
// importer: JSON scalars, numbers that may be whole, and texts that may be missing.
#pragma once

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace plumaro::store {

// A JSON scalar: null as NULL, booleans as 1/0, numbers as numbers, texts as texts; objects and
// arrays as their JSON text.
void bind_json(SQLite::Statement& statement, int index, const nlohmann::json& value);

// A number as an integer when it has no fraction (and is small enough that a double holds it
// exactly), else as a real; money read as decimals lands in integer columns as integers.
void bind_number(SQLite::Statement& statement, int index, double value);
// The integer bind_number binds for `value`; nothing when it binds a real.
[[nodiscard]] std::optional<int64_t> bound_integer(double value);

// A text, or NULL when there is none.
void bind_text_or_null(SQLite::Statement& statement, int index,
                       const std::optional<std::string>& value);

}  // namespace plumaro::store
