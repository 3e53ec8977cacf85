// Encryption of seller-portal passwords for the maker's service. The Fernet key is never stored:
// it is built at run time from the join date-time the service reports for the signed-in user.
#pragma once

#include <stdexcept>
#include <string>

#include "service/fernet.h"

namespace plumaro::service {

// Neither a key text was given nor is a service user stored.
struct NoKeyText : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The 32 characters of key material: the key text cut after 32 characters, or filled up with
// "0" on the right. Its bytes are the Fernet key.
[[nodiscard]] std::string key_material(const std::string& key_text);

// Fernet token of `password` (its bytes). An empty key text means the stored join date-time
// (temp2 of the first service user). Throws NoKeyText without either.
[[nodiscard]] std::string encrypt(const std::string& password, const std::string& key_text = {});

// The password a token holds. Key text as for encrypt(). Throws FernetError when the token was
// made under another key or is damaged, NoKeyText as above.
[[nodiscard]] std::string decrypt(const std::string& token, const std::string& key_text = {});

}  // namespace plumaro::service
