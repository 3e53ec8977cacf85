// Build-time tool: writes coupangfee.db (category fee rates and the jet return-fee tariff) from
// the two CSV files kept in store/data/. Usage: make_feedb COUPANGFEE.csv JETRETURNFEE.csv OUT.db
// The file is written beside OUT and renamed into place, so a failed run leaves no half file.
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Row = std::vector<std::string>;

// Plain CSV: a header line, comma-separated fields, no quoting (the data has no commas).
std::vector<Row> read_csv(const std::string& path, const Row& header) {
  // Throws on an unreadable file, a wrong header or a wrong field count, which ends the run in
  // main. Returned rows therefore have exactly as many fields as the header.
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<Row> rows;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank lines are counted too, so the number in an error message matches the line in the file.
    ++number;
    // Drops the carriage return of CRLF files before the blank test; otherwise a blank line would
    // look like data and the last field would keep the character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    Row fields;
    size_t start = 0;
    while (true) {
      size_t comma = line.find(',', start);
      // For the last field comma is npos, and substr cuts the oversized length to the rest of the
      // line. A trailing comma gives an empty last field: "a," becomes "a" and "".
      fields.push_back(line.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (number == 1) {
      if (fields != header) throw std::runtime_error(path + ": unexpected header");
      continue;
    }
    if (fields.size() != header.size()) {
      throw std::runtime_error(path + " line " + std::to_string(number) + ": expected " +
                               std::to_string(header.size()) + " fields");
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

// numeric needs one flag per column of the rows. A numeric field that does not start with a number
// makes stod throw.
void insert_all(SQLite::Database& db, const std::string& sql, const std::vector<Row>& rows,
                const std::vector<bool>& numeric) {
  SQLite::Statement q(db, sql);
  for (const auto& r : rows) {
    // SQLite refuses new bindings on a statement that has been stepped, so it is reset before each
    // row.
    q.reset();
    for (size_t i = 0; i < r.size(); ++i) {
      if (numeric[i]) {
        q.bind(static_cast<int>(i + 1), std::stod(r[i]));
      } else {
        q.bind(static_cast<int>(i + 1), r[i]);
      }
    }
    q.exec();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s COUPANGFEE.csv JETRETURNFEE.csv OUT.db\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path out = argv[3];
  // Staying in the target's directory keeps both names on one file system, which the final rename
  // needs.
  const fs::path tmp = out.string() + ".tmp";
  try {
    auto fees = read_csv(argv[1], {"category", "first", "second", "third", "feerate"});
    auto tariff = read_csv(argv[2], {"term", "jetcost", "returnfee"});
    fs::create_directories(out.parent_path());
    // A leftover from an interrupted run would already hold the tables, and CREATE TABLE would
    // fail.
    fs::remove(tmp);
    {
      // The inner block destroys the statement, the transaction and then the connection, so the
      // database is closed before the file is renamed.
      SQLite::Database db(tmp.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      SQLite::Transaction tx(db);
      db.exec(
          "CREATE TABLE coupangfee (category TEXT PRIMARY KEY, first TEXT, second TEXT, third "
          "TEXT, "
          "feerate REAL)");
      db.exec("CREATE TABLE jetreturnfee (term INTEGER, jetcost INTEGER, returnfee INTEGER)");
      insert_all(db, "INSERT INTO coupangfee VALUES (?, ?, ?, ?, ?)", fees,
                 {false, false, false, false, true});
      SQLite::Statement q(db, "INSERT INTO jetreturnfee VALUES (?, ?, ?)");
      for (const auto& r : tariff) {
        q.reset();
        for (int i = 0; i < 3; ++i) q.bind(i + 1, static_cast<int64_t>(std::stoll(r[i])));
        q.exec();
      }
      tx.commit();
    }
    fs::rename(tmp, out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_feedb: %s\n", e.what());
    std::error_code ec;
    // The error_code overload does not throw for a file system error, so a failed cleanup cannot
    // hide the error already printed.
    fs::remove(tmp, ec);
    return 1;
  }
  return 0;
}
