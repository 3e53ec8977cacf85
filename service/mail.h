// The password-change mail: SMTP with implicit TLS (smtps://) and sign-in, over libcurl. The
// server's certificate is verified; the installation's CA file is used when set.
#pragma once

#include <string>

namespace plumaro::service {

// The whole message (headers and MIME body) of the password-change mail.
[[nodiscard]] std::string password_mail(const std::string& sender, const std::string& to,
                                        const std::string& link);

// Sends it with the installation's [mail] settings. False when a setting is missing, the address
// is not a plain e-mail address, or the connection, the sign-in or the delivery fails. Never
// throws; never names the password.
[[nodiscard]] bool send_password_mail(const std::string& to, const std::string& link);

}  // namespace plumaro::service
