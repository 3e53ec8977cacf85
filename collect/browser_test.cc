// The browser session against a small local page: cleanup of every process, the step vocabulary
// and the response capture among several answers of the same address.
#include "collect/browser.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "collect/testing/processes.h"
#include "common/testing/testing.h"

namespace plumaro::collect {
namespace {

using json = nlohmann::json;

// A page that asks the same address three times with different answers, plus another address.
const char* kPage = R"(<!doctype html><html><body>
<div id="shown">보이는 글 <span style="display:none">숨은 글</span></div>
<div id="hidden" style="display:none">숨김</div>
<button id="later" style="display:none" onclick="document.title='clicked'">누르기</button>
<input id="field" value="처음">
<select id="lang"><option value="zh">中文</option><option value="en">English</option><option value="ko">한국어</option></select>
<script>
setTimeout(() => { document.getElementById('later').style.display = 'block'; }, 800);
document.getElementById('lang').addEventListener('change', e => { document.body.dataset.lang = e.target.value; });
async function go() {
  for (const page of [1, 2, 3]) await fetch('/api/list?page=' + page);
  await fetch('/api/list');
  await fetch('/api/other');
}
setTimeout(go, 300);
</script></body></html>)";

class LocalSite {
 public:
  LocalSite() {
    server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kPage, "text/html; charset=utf-8");
    });
    server_.Get("/api/list", [](const httplib::Request& req, httplib::Response& res) {
      std::string page = req.has_param("page") ? req.get_param_value("page") : "0";
      res.set_content(json{{"page", std::stoi(page)}, {"rows", json::array({page})}}.dump(),
                      "application/json");
    });
    server_.Get("/api/other", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"other": true})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LocalSite() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

BrowserOptions options_in(const std::filesystem::path& folder) {
  BrowserOptions o;
  o.headless = true;
  o.download_folder = folder;
  return o;
}

TEST(Browser, StepsCaptureAndCleanup) {
  LocalSite site;
  testing::TempDir dir;
  pid_t group = -1;
  std::string profile;
  {
    Browser b(Profile::collection, options_in(dir / "downloaded_files"));
    group = b.driver().driver_pid();
    profile = b.profile_dir().string();
    ASSERT_GT(group, 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "downloaded_files"));
    EXPECT_TRUE(b.download_folder().is_absolute());

    b.open(site.url("/"));
    // Capture: only an exact address counts, and the acceptance rule picks among the answers.
    auto second = b.capture_response(site.url("/api/list?page=2"), std::chrono::seconds(10));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ((*second)["page"], 2);
    // Each read of the log takes its entries away: a new capture needs new traffic.
    b.open(site.url("/"));
    auto no_page = b.capture_response(site.url("/api/list"), std::chrono::seconds(10));
    ASSERT_TRUE(no_page.has_value());
    EXPECT_EQ((*no_page)["page"], 0);
    EXPECT_FALSE(b.capture_response(site.url("/api/list?page=3"), std::chrono::seconds(1),
                                    [](const json& j) { return j["page"] == 99; })
                     .has_value());

    b.open(site.url("/"));
    auto third = b.capture_response(site.url("/api/list?page=3"), std::chrono::seconds(10),
                                    [](const json& j) { return j["rows"].size() == 1; });
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ((*third)["page"], 3);

    // Looks without waiting, texts, typing, waiting clicks, selects.
    EXPECT_TRUE(b.if_visible("//div[@id='shown']"));
    EXPECT_FALSE(b.if_visible("//div[@id='hidden']"));
    EXPECT_TRUE(b.if_present("//div[@id='hidden']"));
    EXPECT_FALSE(b.if_present("//div[@id='nothing']"));
    EXPECT_EQ(b.text("//div[@id='shown']"), "보이는 글");
    EXPECT_EQ(b.text_content("//div[@id='shown']"), "보이는 글 숨은 글");
    b.type("//input[@id='field']", "새 값");
    EXPECT_EQ(b.value("//input[@id='field']"), "새 값");
    b.click("//button[@id='later']");  // appears after 0.8 s: the click waits for it
    EXPECT_EQ(b.driver().execute("return document.title;"), "clicked");
    EXPECT_THROW(b.click("//button[@id='never']", std::chrono::milliseconds(300)), StepError);
    EXPECT_THROW(b.assert_visible("//div[@id='hidden']", 0.5), StepError);
    b.select_by_value("//select[@id='lang']", "ko");
    EXPECT_EQ(b.driver().execute("return document.body.dataset.lang;"), "ko");
    b.select_by_text("//select[@id='lang']", "English");
    EXPECT_EQ(b.driver().execute("return document.body.dataset.lang;"), "en");
    EXPECT_THROW(b.select_by_value("//select[@id='lang']", "fr"), StepError);

    // Tabs and direct navigation.
    b.new_tab();
    EXPECT_EQ(b.driver().handles().size(), 2u);
    auto other = b.direct_json(site.url("/api/other"), std::chrono::milliseconds(200));
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ((*other)["other"], true);
    b.first_tab();
    EXPECT_EQ(b.driver().current_url(), site.url("/"));
    EXPECT_EQ(b.screenshot_png().substr(1, 3), "PNG");
    EXPECT_TRUE(any_process_in_group(group));
  }
  EXPECT_FALSE(any_process_in_group(group));
  EXPECT_FALSE(any_process_with_argument(profile));
  EXPECT_FALSE(std::filesystem::exists(profile));
}

TEST(Browser, ThrowingRoutineLeavesNoProcess) {
  testing::TempDir dir;
  pid_t group = -1;
  EXPECT_THROW(
      {
        Browser b(Profile::applier, options_in(dir / "dl"));
        group = b.driver().driver_pid();
        b.text("//div[@id='nowhere']");
      },
      StepError);
  ASSERT_GT(group, 0);
  EXPECT_FALSE(any_process_in_group(group));
}

TEST(Browser, OwnerKilledLeavesNoProcess) {
  // The owner dies without any chance to clean up (SIGKILL): the guardian still ends the browser.
  testing::TempDir dir;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t owner = fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    close(fds[0]);
    try {
      Browser b(Profile::applier, options_in(dir / "dl"));
      pid_t group = b.driver().driver_pid();
      if (write(fds[1], &group, sizeof group) != sizeof group) _exit(1);
      pause();
    } catch (...) {
    }
    _exit(1);
  }
  close(fds[1]);
  pid_t group = -1;
  ASSERT_EQ(read(fds[0], &group, sizeof group), static_cast<ssize_t>(sizeof group));
  close(fds[0]);
  EXPECT_TRUE(any_process_in_group(group));
  kill(owner, SIGKILL);
  waitpid(owner, nullptr, 0);
  EXPECT_TRUE(
      testing::wait_for([&] { return !any_process_in_group(group); }, std::chrono::seconds(15)));
}

TEST(Browser, MissingDriverFailsCleanly) {
  testing::TempDir dir;
  BrowserOptions o = options_in(dir / "dl");
  o.chromedriver_path = (dir / "no-driver").string();
  EXPECT_THROW(Browser(Profile::collection, o), WebDriverError);
}

}  // namespace
}  // namespace plumaro::collect
