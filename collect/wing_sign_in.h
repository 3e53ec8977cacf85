// Sign-in to the seller portal, shared by the daily collection run and the ad change applier.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "collect/browser.h"
#include "collect/flash.h"
#include "platform/code_entry.h"

namespace plumaro::collect {

enum class SignInVariant {
  collection,  // named steps, progress lines, error capture on unexpected errors
  applier,     // no step names, no capture, its own language switch
};

struct SignInContext {
  SignInVariant variant = SignInVariant::collection;
  Flash flash;                                      // empty: messages are dropped
  platform::CodeEntryWindow* code_entry = nullptr;  // asked for the SMS code; none: no code
  std::string base_url;  // empty: installation setting [portals] wing_base_url
  // Multiplies the sign-in's fixed pause before the main page (1 in an installation), as the
  // routines' wait scale; the language switch's wait for its confirmation layer stays whole.
  double wait_scale = 1;
  // Progress lines ("로그인 - {step}"); empty: printed on standard output.
  std::function<void(const std::string&)> progress;
};

// Signs `account` in inside an open session. True leaves the session on the portal's main page in
// Korean. Every failure answers false after its flash message and failure entry in the collection
// log; the password is never shown, logged or captured.
[[nodiscard]] bool sign_in(Browser& browser, const std::string& account,
                           const std::string& password, const SignInContext& context);

}  // namespace plumaro::collect
