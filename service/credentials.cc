/*
 * Turns a key text into a Fernet key and uses it to seal or open a password. encrypt() and
 * decrypt() both go through key_for(), which takes the caller's text or else reads the stored one
 * from the database anew on each call. A token therefore opens only while the same text is in
 * effect. open_token() turns the exceptions of that path into a failed Result.
 */
#include "service/credentials.h"

#include <SQLiteCpp/Statement.h>

#include "store/db.h"

namespace plumaro::service {

namespace {
std::string stored_key_text() {
  std::string text;
  try {
    auto db = store::db_conn();
    SQLite::Statement q(db, "SELECT temp2 FROM pluser LIMIT 1");
    // A null column leaves the text empty, so it ends in the same throw as a missing row.
    if (q.executeStep() && !q.getColumn(0).isNull()) text = q.getColumn(0).getString();
  } catch (const SQLite::Exception&) {
    // No store or no table: same as no user.
  }
  if (text.empty())
    throw NoKeyText("no service user is stored, so there is no key for seller passwords");
  return text;
}

std::string key_for(const std::optional<std::string>& key_text) {
  if (!key_text) return key_material(stored_key_text());
  if (key_text->empty()) throw NoKeyText("the key text for seller passwords is empty");
  return key_material(*key_text);
}
}  // namespace

std::string key_material(const std::string& key_text) {
  std::string m = key_text.substr(0, 32);
  // "abc" gets 29 zeros appended; a text of 40 characters has already lost its last 8 in substr(),
  // which accepts shorter texts too.
  m.resize(32, '0');
  return m;
}

std::string encrypt(const std::string& password, const std::optional<std::string>& key_text) {
  return fernet_encrypt(key_for(key_text), password);
}

std::string decrypt(const std::string& token, const std::optional<std::string>& key_text) {
  return fernet_decrypt(key_for(key_text), token);
}

Result<std::string> open_token(const std::string& token) {
  try {
    return decrypt(token);
  } catch (const std::exception& e) {
    // FernetError and NoKeyText, as decrypt() states.
    return fail("the stored password token could not be read", {e.what()});
  }
}

}  // namespace plumaro::service
