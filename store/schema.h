// The schema of the local store, kept as data: every table of db.db and seldb.db with its columns
// and key, the column migrations that bring older files up to date, the seed rows and the indexes
// of the report queries. store::setup() applies it; other modules use it to check a column name
// that comes from input against the real column list.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plumaro::store {

struct Column {
  std::string name;
  std::string type;  // declared type as written in CREATE TABLE; empty = no declared type
  bool not_null = false;
};

struct Table {
  std::string name;
  std::vector<Column> columns;
  std::vector<std::string> primary_key;  // empty = no key

  [[nodiscard]] bool has_column(std::string_view column) const;
  // CREATE TABLE IF NOT EXISTS statement for this table (names quoted).
  [[nodiscard]] std::string create_sql() const;
};

// A column added to an existing table by a migration.
struct Migration {
  std::string table;
  Column column;
};

struct Index {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
  [[nodiscard]] std::string create_sql() const;
};

// The 33 tables of db.db, in the order in which they are created.
[[nodiscard]] const std::vector<Table>& db_tables();
// The 3 tables of seldb.db.
[[nodiscard]] const std::vector<Table>& seldb_tables();
// Column migrations of db.db, in the order in which they run.
[[nodiscard]] const std::vector<Migration>& db_migrations();
// Indexes of db.db used by the report queries; they change no column.
[[nodiscard]] const std::vector<Index>& db_indexes();
// Indexes of seldb.db.
[[nodiscard]] const std::vector<Index>& seldb_indexes();

// A summary table kept in step with its source table by triggers, for reports that would otherwise
// read millions of rows per view. Set-up creates it after the indexes and fills it from the source
// in the transaction that creates its triggers, so a store never holds a rollup without them.
// Writers of the source need do nothing, but must not use INSERT OR REPLACE on it: the rows that
// REPLACE removes fire no delete trigger.
struct Rollup {
  Table table;
  std::vector<std::pair<std::string, std::string>> triggers;  // name, CREATE TRIGGER statement
  std::string fill_sql;                                       // fills the empty table
  // For a batch of writes with the triggers set aside (store::TotalBatch): `batch_sql` creates
  // `batch_table` and the temporary triggers `batch_triggers` of the batch's connection, which
  // log there what each change of a source row does to the rollup; `apply_sql` adds the log.
  std::string batch_table;
  std::vector<std::string> batch_sql;
  std::vector<std::string> batch_triggers;
  std::string apply_sql;
};

// total_month: per account, month (YYYY-MM) and product, the row count and the sums of total's
// money columns that the dashboard's month and year figures read.
[[nodiscard]] const std::vector<Rollup>& db_rollups();

// The table of db.db with this name, or nullptr.
[[nodiscard]] const Table* find_table(std::string_view name);
// True when `column` is a column of table `table` of db.db. Use it before putting a column name
// that comes from input into SQL.
[[nodiscard]] bool is_column(std::string_view table, std::string_view column);

// Quotes an identifier for SQL ("order" is a reserved word and is always quoted).
[[nodiscard]] std::string quote_ident(std::string_view name);

}  // namespace plumaro::store
