/*
 * Runs the error capture end to end against a simulated maker's service and a local S3 server,
 * with a fake browser in place of the real one. The fixture points the installation's settings at
 * both servers, and the tests then check three places: the reports the service received, the
 * objects in the bucket and the files left in the installation folder. Objects are read back
 * through the same signing code that uploaded them.
 */
#include "service/capture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "common/http.h"
#include "common/testing/sim_process.h"
#include "service/testpeer.h"
#include "store/testing_store.h"

namespace plumaro::service {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::string_literals;

constexpr const char* kBucket = "plumaro-captures";

class FakeBrowser : public CaptureSource {
 public:
  std::string screenshot_png() override {
    // The flag affects the screenshot alone, which is the first thing a capture asks of the
    // browser.
    if (fail) throw std::runtime_error("browser gone");
    // Holds a byte that is not valid UTF-8 as well as both kinds of line end, so a text-mode or
    // re-encoding step on the way would show up in the comparison.
    return "\x89PNG\r\n\x1a\npixels"s;
  }
  std::string page_source() override { return "<html><body>로그인 실패</body></html>"; }
  bool fail = false;
};

// A store with a service user, the simulated service, and s3rver as the capture bucket.
class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = std::make_unique<testing::NodePeer>(
        "s3_peer.js", std::vector<std::string>{(bucket_dir_ / "s3").string(), kBucket});
    InstallSettings s = store_.settings();
    s.service_base_url = sim_.address("service");
    s.storage_allow_http = true;  // neither the simulator nor the bucket has TLS
    s.storage_base_url = "http://127.0.0.1:" + std::to_string(peer_->port());
    s.storage_bucket = kBucket;
    s.storage_access_key = "S3RVER";  // s3rver's registered key pair
    s.storage_secret_key = "S3RVER";
    store_.use_settings(s);
  }
  // Kept out of SetUp so that a test can run with no signed-in user. The part before the @,
  // kim.seller, is what the file names begin with.
  void add_user() const {
    store_.exec(
        "INSERT INTO pluser (email, password, temp2) VALUES ('kim.seller@example.com', 'x', 'j')");
  }
  // Reads an object back through s3rver with a pre-signed GET.
  http::Response object(const std::string& file_name) const {
    return http::get(presigned_object_url("GET", kBucket, clock::today() + "/" + file_name));
  }
  // Looks for both kinds of capture file by name, directly in the installation folder and not in
  // its subfolders.
  std::vector<fs::path> leftovers() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(store_.settings().install_folder)) {
      if (e.path().string().find("screenshot") != std::string::npos ||
          e.path().extension() == ".html")
        out.push_back(e.path());
    }
    return out;
  }
  json received() const { return json::parse(sim_.control_get("received?party=service")); }

  // Members are destroyed in reverse order, so peer_ goes before bucket_dir_, the folder its
  // server was given.
  store::testing::TestStore store_;
  plumaro::testing::TempDir bucket_dir_;
  plumaro::testing::SimProcess sim_;
  std::unique_ptr<testing::NodePeer> peer_;
};

// The account holds a space and the step Korean letters, so the object's key has to survive
// signing and transfer in both directions. The report carries the step as PN and joins e-mail and
// account with a dash.
TEST_F(Capture, ReportsAndUploadsBothFilesThenRemovesThem) {
  add_user();
  FakeBrowser browser;
  upload_err_captuer(browser, "로그인 단계 실패", "wing id");

  const json got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["body"],
            json({{"PN", "로그인 단계 실패"}, {"account", "kim.seller@example.com - wing id"}}));
  auto png = object("kim.seller-wing id-로그인 단계 실패-screenshot.png");
  EXPECT_EQ(png.status, 200);
  EXPECT_EQ(png.body, browser.screenshot_png());
  auto html = object("kim.seller-wing id-로그인 단계 실패-errHTML.html");
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(html.body, browser.page_source());
  EXPECT_TRUE(leftovers().empty());
}

// The same day and the same name give the same key, so the second upload has to overwrite the
// first without an error.
TEST_F(Capture, SecondCaptureOfTheSameStepReplacesTheFirst) {
  add_user();
  FakeBrowser browser;
  upload_err_captuer(browser, "step", "a/b");  // the slash stays inside the folder
  upload_err_captuer(browser, "step", "a/b");
  EXPECT_EQ(object("kim.seller-a_b-step-errHTML.html").body, browser.page_source());
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Capture, WithoutUserSendsAndWritesNothing) {
  FakeBrowser browser;
  upload_err_captuer(browser, "step", "wing");
  EXPECT_TRUE(received().empty());
  EXPECT_TRUE(leftovers().empty());
  // This is the name that an empty e-mail would have produced; it must not exist.
  EXPECT_EQ(object("-wing-step-screenshot.png").status, 404);
}

// Two failures at different points: the first before any file is written, the second after both
// are. A thrown exception would fail the test by itself. The first capture leaves no file, so the
// two found at the end both belong to step2.
TEST_F(Capture, FailuresAreSilent) {
  add_user();
  FakeBrowser broken;
  broken.fail = true;
  upload_err_captuer(broken, "step", "wing");  // the browser cannot take a screenshot
  EXPECT_EQ(received().size(), 1u);            // the report went before

  InstallSettings s = settings();
  s.storage_base_url = "http://127.0.0.1:9";  // storage unreachable
  store_.use_settings(s);
  FakeBrowser browser;
  upload_err_captuer(browser, "step2", "wing");
  // Files of a failed upload may stay in the installation folder.
  EXPECT_EQ(leftovers().size(), 2u);
}

}  // namespace
}  // namespace plumaro::service
