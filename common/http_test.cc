/*
 * Runs the HTTP client against a real server on the loopback address, so that libcurl, the
 * callbacks and the file handling are tested together. The fixture starts a server for each test
 * on a port the system picks, and url() builds addresses from that port.
 */
#include "common/http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "common/testing/testing.h"

namespace plumaro::http {
namespace {

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Thing", "1");
      res.set_content("hi", "text/plain");
    });
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, req.get_header_value("Content-Type"));
    });
    server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(200'000, 'x'), "application/octet-stream");
    });
    server_.Get("/accept", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("Accept"), "text/plain");
    });
    server_.Get("/missing",
                [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // Binding before the thread starts means port_ is set by the time a test calls url().
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  void TearDown() override {
    // stop() must come first: it ends the listening loop that join() waits for.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(HttpTest, GetPostAndStatus) {
  auto r = get(url("/hello"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hi");
  EXPECT_EQ(r.header("x-thing"), "1");
  auto e = post_json(url("/echo"), R"({"a":1})");
  EXPECT_EQ(e.body, R"({"a":1})");
  EXPECT_EQ(e.header("Content-Type"), "application/json");
  // An error status is an ordinary answer for get(); the download test below expects the same path
  // to throw.
  EXPECT_EQ(get(url("/missing")).status, 404);
}

TEST_F(HttpTest, DownloadStreamsInChunksAndCleansUpOnFailure) {
  plumaro::testing::TempDir dir;
  std::vector<int64_t> seen;
  int64_t n = download(url("/big"), dir / "big.bin", 65536, std::chrono::seconds(10),
                       [&](int64_t done, int64_t) { seen.push_back(done); });
  EXPECT_EQ(n, 200'000);
  EXPECT_EQ(std::filesystem::file_size(dir / "big.bin"), 200'000u);
  // 200,000 = 3 x 65,536 + 3,392, so the fourth call reports the short last piece.
  ASSERT_EQ(seen.size(), 4u);  // three full pieces and the rest
  EXPECT_EQ(seen.front(), 65536);
  EXPECT_THROW(download(url("/missing"), dir / "m.bin"), TransportError);
  EXPECT_FALSE(std::filesystem::exists(dir / "m.bin"));
}

TEST_F(HttpTest, DownloadSendsItsHeadersAndHttpsOnlyRefusesPlainHttp) {
  plumaro::testing::TempDir dir;
  Request req;
  req.url = url("/accept");
  req.headers = {{"Accept", "application/octet-stream"}};
  // 24 is the length of "application/octet-stream", which the server sends back from the Accept
  // header.
  EXPECT_EQ(download(req, dir / "a.txt", 1024), 24);
  EXPECT_EQ(plumaro::testing::read_file(dir / "a.txt"), "application/octet-stream");

  // The same address worked just above, so the scheme alone must cause the refusal.
  req.https_only = true;
  EXPECT_THROW(download(req, dir / "b.txt", 1024), TransportError);
  // The target is opened before the transfer starts, so its absence shows that it was removed.
  EXPECT_FALSE(std::filesystem::exists(dir / "b.txt"));
  EXPECT_THROW((void)perform(req), TransportError);
}

TEST(Http, UnreachableIsATransportError) {
  EXPECT_THROW((void)get("http://127.0.0.1:1/x", std::chrono::seconds(2)), TransportError);
}

// The Korean syllable is three bytes in UTF-8 and gives three escapes.
TEST(Http, UrlEncode) { EXPECT_EQ(url_encode("a b/가"), "a%20b%2F%EA%B0%80"); }

}  // namespace
}  // namespace plumaro::http
