// Sign-in against the simulated seller portal in headless Chromium: every scenario ends with the
// right result, message and failure entry, and the password shows up nowhere.
#include "collect/wing_sign_in.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <chrono>

#include "collect/error_capture.h"
#include "collect/testing/processes.h"
#include "collect/testing/store.h"
#include "common/settings.h"
#include "common/testing/sim_process.h"
#include "common/testing/testing.h"

namespace plumaro::collect {
namespace {

using json = nlohmann::json;
using Outcome = platform::CodeEntryResult::Outcome;

const std::string kAccount = "seller01";
// No account name, expected message or step name contains this text, so finding it in a flash
// message, log entry or progress line means the sign-in passed it on.
const std::string kPassword = "Pw-비밀-9182";
const std::string kCodeError = "인증번호를 잘못 입력했습니다. 다시 시도해주세요.";

// What the fake code window answers when the sign-in asks for the SMS code. `none` marks the
// scenarios in which no code is expected to be asked for.
enum class Code { none, correct, wrong, timed_out, closed, empty };

// One sign-in and what must come of it. A scenario may appear in several rows, told apart by code
// and delay.
struct Case {
  const char* scenario;
  SignInVariant variant;
  Code code;
  bool result;
  const char* failure;         // context of the failure entry, "" when none
  const char* flash_contains;  // "" when no message
  // Compared exactly, and only when a message is expected. The SMS failures expect "" because the
  // sign-in passes no category with that message.
  const char* category;
  int submit_delay_ms = 0;  // a busy portal's script sends the forms this long after the click
};

// The rows keep pointers into kCodeError, so that string must stay defined above this table:
// globals of one source file are initialised from top to bottom.
const Case kCases[] = {
    {"normal", SignInVariant::collection, Code::none, true, "", "", ""},
    {"access_denied", SignInVariant::collection, Code::none, false, "Access_denided",
     "seller01 : 윙페이지를 열지 못했습니다. 최소 5분 이후 다시 시도해 주세요.",
     "alert-danger far fa-bell"},
    {"wrong_password", SignInVariant::collection, Code::none, false, "비밀번호_아이디_오류",
     "seller01", "alert-danger far fa-bell"},
    {"password_change", SignInVariant::collection, Code::none, true, "", "", ""},
    {"customer_verification", SignInVariant::collection, Code::none, true, "", "", ""},
    {"english", SignInVariant::collection, Code::none, true, "", "", ""},
    {"chinese", SignInVariant::applier, Code::none, true, "", "", ""},
    {"sms", SignInVariant::collection, Code::correct, true, "", "", ""},
    {"sms", SignInVariant::collection, Code::wrong, false, "인증번호 오류", kCodeError.c_str(), ""},
    {"sms", SignInVariant::collection, Code::timed_out, false, "인증번호 오류", kCodeError.c_str(),
     ""},
    {"sms", SignInVariant::collection, Code::closed, false, "인증번호 오류", kCodeError.c_str(),
     ""},
    {"sms", SignInVariant::collection, Code::empty, false, "인증번호 오류", kCodeError.c_str(), ""},
    {"slow_main", SignInVariant::collection, Code::none, false, "로딩속도_오류",
     "윙페이지 응답속도가 매우 늦습니다. 잠시 후 다시 시도해 주세요.", "alert-danger"},
    // The page after a click arrives late: each check still sees it.
    {"password_change", SignInVariant::collection, Code::none, true, "", "", "", 2500},
    {"wrong_password", SignInVariant::collection, Code::none, false, "비밀번호_아이디_오류",
     "seller01", "alert-danger far fa-bell", 2500},
    {"sms", SignInVariant::collection, Code::correct, true, "", "", "", 2500},
    {"sms", SignInVariant::collection, Code::wrong, false, "인증번호 오류", kCodeError.c_str(), "",
     2500},
};

// Returns the contexts of the logged entries in the order they were written, and checks on the way
// that each row carries the test's account, the action name "Fail" and a full timestamp.
std::vector<std::string> failures(const std::filesystem::path& db) {
  SQLite::Database conn(db.string());
  SQLite::Statement q(conn, "SELECT account, actionname, context, logdate FROM log ORDER BY rowid");
  std::vector<std::string> out;
  while (q.executeStep()) {
    EXPECT_EQ(q.getColumn(0).getString(), kAccount);
    EXPECT_EQ(q.getColumn(1).getString(), "Fail");
    EXPECT_EQ(q.getColumn(3).getString().size(), 19u);  // YYYY-MM-DD HH:MM:SS
    out.push_back(q.getColumn(2).getString());
  }
  return out;
}

// All cases share one browser, one simulator and one log store, so each pass of the loop must
// first clear what the previous one left. After the table comes one sign-in against an address
// that does not answer, then a check that closing the browser leaves no process behind.
TEST(WingSignIn, EveryScenarioEndsAsItShould) {
  testing::SimProcess sim;
  testing::TempDir dir;
  auto db = prepare_store(dir.path());

  BrowserOptions options;
  options.headless = true;
  options.download_folder = dir / "downloaded_files";
  Browser browser(Profile::collection, options);
  // Taken while the driver runs; the last check needs it after the browser is closed.
  pid_t group = browser.driver().driver_pid();

  int captures = 0;
  // The capture hook is shared state and this one refers to the local counter, so the previous
  // hook is kept here and put back before the test ends.
  auto previous_capture =
      set_error_capture([&](Browser&, const std::string&, const std::string&) { ++captures; });

  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.scenario) + " code " + std::to_string(static_cast<int>(c.code)) +
                 " delay " + std::to_string(c.submit_delay_ms));
    // The reset must come before the scenario and the delay are set. The checks on received events
    // need it too: without it the login of "normal" would still count in "access_denied", which
    // expects none.
    sim.control_post("reset", "{}");
    sim.scenario("wing", c.scenario);
    // With 2500 ms the old form is still on show when the click returns. The sign-in looks again
    // every 200 ms for up to 15 s, so the answer arrives well within its limit.
    if (c.submit_delay_ms)
      sim.control_post("value",
                       json{{"key", "wing.submit_delay_ms"}, {"value", c.submit_delay_ms}}.dump());
    browser.driver().command("DELETE", "/cookie");  // a fresh visitor for every case
    // Leaves only this case's entries for failures() to find.
    SQLite::Database(db.string(), SQLite::OPEN_READWRITE).exec("DELETE FROM log");

    platform::FakeCodeEntryWindow window([&](const std::string&) -> platform::CodeEntryResult {
      switch (c.code) {
        case Code::correct:
          // The simulator holds the valid code, so it is read at the moment the sign-in asks for
          // it.
          return {Outcome::entered,
                  json::parse(sim.control_get("value?key=wing.sms_code")).get<std::string>()};
        case Code::wrong:
          return {Outcome::entered, "000000"};
        case Code::timed_out:
          return {Outcome::timed_out, ""};
        // Reported as entered but without text: the sign-in must refuse it before typing anything,
        // just as it does a timeout or a closed window.
        case Code::empty:
          return {Outcome::entered, ""};
        // Serves `closed`; `none` would also land here if a code were asked for unexpectedly.
        default:
          return {Outcome::closed, ""};
      }
    });
    std::vector<std::pair<std::string, std::string>> flashes;
    std::vector<std::string> progress;
    SignInContext ctx;
    ctx.variant = c.variant;
    ctx.flash = [&](const std::string& m, const std::string& cat) { flashes.emplace_back(m, cat); };
    ctx.code_entry = &window;
    ctx.base_url = sim.address("wing");
    // The fixed pauses are an installation's only in the normal case, whose timeline is printed.
    if (std::string(c.scenario) != "normal") ctx.wait_scale = 0.1;
    auto t0 = std::chrono::steady_clock::now();
    std::string timeline;  // when each step started, printed for the normal case
    // Called by the collection variant only. Setting it also keeps the step lines off standard
    // output, where the sign-in prints them when no callback is given.
    ctx.progress = [&](const std::string& line) {
      progress.push_back(line);
      double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      // to_string writes six decimals, so five characters of 3.456789 give "3.456" and of
      // 12.345678 give "12.34".
      timeline += "  " + std::to_string(at).substr(0, 5) + " s  " + line + "\n";
    };

    auto started = std::chrono::steady_clock::now();
    bool ok = sign_in(browser, kAccount, kPassword, ctx);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (std::string(c.scenario) == "normal")
      std::printf("sign-in against the simulated portal: %.2f s\n%s", seconds, timeline.c_str());

    EXPECT_EQ(ok, c.result);
    auto logged = failures(db);
    // An empty text means no failure is expected, and then the log must be empty. Otherwise
    // exactly one entry is allowed, so a failure logged twice also fails the case.
    if (*c.failure) {
      EXPECT_EQ(logged, std::vector<std::string>{c.failure});
    } else {
      EXPECT_TRUE(logged.empty());
    }
    if (*c.flash_contains) {
      // Fatal, because the next lines read the first element.
      ASSERT_EQ(flashes.size(), 1u);
      EXPECT_NE(flashes[0].first.find(c.flash_contains), std::string::npos) << flashes[0].first;
      EXPECT_EQ(flashes[0].second, c.category);
    } else {
      EXPECT_TRUE(flashes.empty());
    }

    // The portal's own record of what reached it, independent of what sign_in reports.
    json received = json::parse(sim.control_get("received?party=wing"));
    bool typed = false, verified = false;
    std::string last_locale;
    for (const auto& r : received) {
      if (r["event"] == "login") typed = true;
      if (r["event"] == "verify") verified = true;
      // Each load of the main page overwrites the locale, so the last one counts: a portal that
      // opens in English is loaded again after the language switch and must end on "ko".
      if (r["event"] == "main") last_locale = r["locale"];
    }
    // A denied visitor is turned away before anything is typed; in the other scenarios the login
    // form must have been sent.
    EXPECT_EQ(typed, std::string(c.scenario) != "access_denied");
    // No code, no submit.
    EXPECT_EQ(verified, c.code == Code::correct || c.code == Code::wrong);
    // The window must have been asked exactly once, with the masked number read from the portal's
    // page.
    if (c.code != Code::none) {
      EXPECT_EQ(window.phones(), std::vector<std::string>{"010-****-5678"});
    }
    // Success promises more than a true result: the session must stand on the main page with its
    // menu in Korean.
    if (c.result) {
      EXPECT_EQ(last_locale, "ko");
      EXPECT_TRUE(browser.if_visible("//span[text()='상품관리 ']"));
    }

    // The password appears in no message, entry or progress line.
    for (const auto& [m, cat] : flashes) EXPECT_EQ(m.find(kPassword), std::string::npos);
    for (const auto& l : logged) EXPECT_EQ(l.find(kPassword), std::string::npos);
    for (const auto& l : progress) EXPECT_EQ(l.find(kPassword), std::string::npos);
    // The applier variant names no steps, so even with a callback set it must report nothing.
    if (c.variant == SignInVariant::collection) {
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.front(), "로그인 - 윙 페이지 이동");
    } else {
      EXPECT_TRUE(progress.empty());
    }
  }
  EXPECT_EQ(captures, 0);  // every failure above is an expected one

  // An unexpected error (the portal does not answer) is captured and ends the sign-in.
  SignInContext ctx;
  // Nothing is expected to listen on this local port, so the connection fails at once. The variant
  // stays at its default, collection, the one that captures unexpected errors.
  ctx.base_url = "http://127.0.0.1:1";
  ctx.progress = [](const std::string&) {};
  // The last case of the table left a failure entry, which would otherwise be read as this
  // sign-in's.
  SQLite::Database(db.string(), SQLite::OPEN_READWRITE).exec("DELETE FROM log");
  EXPECT_FALSE(sign_in(browser, kAccount, kPassword, ctx));
  EXPECT_EQ(captures, 1);
  // The browser shows its own error page, so the first step that needs the portal fails.
  const std::string step = "로그인 - 로그인 정보 입력 및 버튼 클릭";
  EXPECT_EQ(failures(db), std::vector<std::string>{step});

  (void)set_error_capture(std::move(previous_capture));

  // Must come before the process check, which expects the driver and everything in its group to be
  // gone.
  browser.close();
  EXPECT_FALSE(any_process_in_group(group));
}

}  // namespace
}  // namespace plumaro::collect
