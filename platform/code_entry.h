// The code-entry window: a small native window that asks the user for the verification code the
// seller portal sent by SMS. Behind an interface so that routines can be tested with a fake.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plumaro::platform {

struct CodeEntryResult {
  enum class Outcome {
    entered,    // "확인" pressed; `code` holds the field's text (may be empty)
    timed_out,  // the countdown ran out (the window's answer is false)
    closed,     // closed by its frame: no answer at all
  };
  Outcome outcome = Outcome::closed;
  std::string code;
};

class CodeEntryWindow {
 public:
  virtual ~CodeEntryWindow() = default;
  // Shows the window for the masked phone number and blocks the calling thread until it closes.
  virtual CodeEntryResult authorize_sms(const std::string& phone) = 0;
};

// The GTK window. `static_folder` is where static/assets/sound/notice.wav and
// static/assets/font/Pretendard.otf are looked for (the program's `static` folder);
// `countdown_seconds` is 240 in the program. Without a display the answer is `closed`.
std::unique_ptr<CodeEntryWindow> make_code_entry_window(const std::filesystem::path& static_folder,
                                                        int countdown_seconds = 240);

// Answers with a function of the phone number and remembers every phone number it was shown.
class FakeCodeEntryWindow : public CodeEntryWindow {
 public:
  explicit FakeCodeEntryWindow(std::function<CodeEntryResult(const std::string&)> answer)
      : answer_(std::move(answer)) {}
  CodeEntryResult authorize_sms(const std::string& phone) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      phones_.push_back(phone);
    }
    return answer_(phone);
  }
  std::vector<std::string> phones() const {
    std::lock_guard<std::mutex> lock(mu_);
    return phones_;
  }

 private:
  std::function<CodeEntryResult(const std::string&)> answer_;
  mutable std::mutex mu_;
  std::vector<std::string> phones_;
};

// Starts playing a sound file without waiting, through the first simple player found on PATH
// (pw-play, paplay, aplay). Returns false when the file or a player is missing.
bool play_sound(const std::filesystem::path& file);

// Makes the font family "Pretendard" available to the native windows when `font_file` exists.
// Returns false (and changes nothing) when it does not or cannot be loaded.
bool register_pretendard(const std::filesystem::path& font_file);

}  // namespace plumaro::platform
