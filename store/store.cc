#include "store/store.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>

namespace plumaro::store {

std::vector<std::string> setup(const InstallSettings& s) {
  std::vector<std::string> done;
  std::filesystem::create_directories(s.data_folder());
  SQLite::Database db(s.db_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
  return done;
}

}  // namespace plumaro::store
