// Small helpers shared by the jet importers: reading codes and days from report cells, and the
// collection-log entry that marks a settlement report as imported.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>

#include "common/result.h"
#include "workbook/table.h"

namespace plumaro::importers::jetutil {

// A code cell (order, option or product ID) as decimal text without fraction: numbers and texts
// holding a whole number give their digits, other texts are returned trimmed; "" when empty.
[[nodiscard]] std::string code_text(const xlsx::Table& t, uint32_t column);

// A day cell as YYYY-MM-DD: date cells, "YYYY-MM-DD[ time]", "YYYY.MM.DD", "YYYY/MM/DD" and
// "YYYYMMDD". Throws xlsx::Error naming the cell for anything else (an empty cell included).
[[nodiscard]] std::string day_text(const xlsx::Table& t, uint32_t column);

// Action name of the collection-log entry of a settlement report:
// {account}_jet_{start}~{end}_{kind}.
[[nodiscard]] std::string settlement_action(const std::string& account, const std::string& start,
                                            const std::string& end, const std::string& kind);

// Appends the success entry (empty context, today's date) for a settlement report on `db`, inside
// the transaction that writes the report's figures: a process killed before the commit leaves
// neither, so the report is downloaded and imported again; never the figures without the entry.
// Throws SQLite::Exception.
void log_settlement(SQLite::Database& db, const std::string& account, const std::string& start,
                    const std::string& end, const std::string& kind);

}  // namespace plumaro::importers::jetutil
