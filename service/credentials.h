// Encryption of seller-portal passwords for the maker's service. The Fernet key is never stored:
// it is built at run time from the join date-time the service reports for the signed-in user.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "common/result.h"
#include "service/fernet.h"

namespace plumaro::service {

// No key text: none was given and no service user is stored, or the one given is empty.
struct NoKeyText : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The 32 characters of key material: the key text cut after 32 characters, or filled up with
// "0" on the right. Its bytes are the Fernet key.
[[nodiscard]] std::string key_material(const std::string& key_text);

// Fernet token of `password` (its bytes). Without a key text, the stored join date-time (temp2 of
// the first service user) is the key text. A key text that is given but empty throws NoKeyText,
// like a missing stored one: an empty text would be the key of nobody in particular, and the
// stored one belongs to whoever signed in last, not necessarily to the caller's user.
[[nodiscard]] std::string encrypt(const std::string& password,
                                  const std::optional<std::string>& key_text = std::nullopt);

// The password a token holds. Key text as for encrypt(). Throws FernetError when the token was
// made under another key or is damaged, NoKeyText as above.
[[nodiscard]] std::string decrypt(const std::string& token,
                                  const std::optional<std::string>& key_text = std::nullopt);

// decrypt() under the stored user's key, for callers that go on without the password: the
// failure says why the token could not be read (another user's key, damaged, no user stored).
[[nodiscard]] Result<std::string> open_token(const std::string& token);

}  // namespace plumaro::service
