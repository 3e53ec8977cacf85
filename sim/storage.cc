// The maker's object storage: a path-style bucket store (PUT and GET of /BUCKET/KEY). Objects of
// the releases bucket get the maker's signature published beside them as KEY.sig, made with a key
// derived from the simulator's seed (its public key is written to the settings and served at
// /-/release-public-key). Scenarios: "normal", "tampered" (archives served with one byte changed
// after signing), "unsigned" (no .sig objects), "error500" (every GET answers 500).
#include <httplib.h>

#include <map>
#include <memory>

#include "common/digest.h"
#include "service/release_signature.h"
#include "sim/parties.h"

namespace plumaro::sim {

namespace {
constexpr const char* kReleaseBucket = "/plumaro-bucket/";

struct Objects {
  std::mutex mu;
  std::map<std::string, std::string> data;  // path -> bytes
};
}  // namespace

std::string release_private_key(const World& world) {
  const std::string seed = "plumaro-sim release key " + std::to_string(world.seed());
  return digest::sha256(seed);
}

void install_storage(httplib::Server& srv, World& world) {
  auto objects = std::make_shared<Objects>();
  srv.Get("/-/release-public-key", [&world](const httplib::Request&, httplib::Response& res) {
    res.set_content(service::release_public_key(release_private_key(world)), "text/plain");
  });
  srv.Put(R"(/.+)", [&world, objects](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(objects->mu);
      objects->data[req.path] = req.body;
    }
    world.record("storage", {{"method", "PUT"},
                             {"path", req.path},
                             {"size", req.body.size()},
                             {"content_type", req.get_header_value("Content-Type")},
                             {"query", req.params.size()}});
    res.status = 200;
  });
  srv.Get(R"(/.+)", [&world, objects](const httplib::Request& req, httplib::Response& res) {
    const std::string sc = world.scenario("storage");
    world.record("storage", {{"method", "GET"}, {"path", req.path}});
    if (sc == "error500") {
      res.status = 500;
      return;
    }
    std::string path = req.path;
    const bool sig = path.starts_with(kReleaseBucket) && path.ends_with(".sig");
    if (sig) path.resize(path.size() - 4);
    std::string bytes;
    {
      std::lock_guard lock(objects->mu);
      auto it = objects->data.find(path);
      if (it == objects->data.end()) {
        res.status = 404;
        return;
      }
      bytes = it->second;
    }
    if (sig) {
      if (sc == "unsigned") {
        res.status = 404;
        return;
      }
      const std::string name = path.substr(std::string(kReleaseBucket).size());
      res.set_content(service::sign_release(release_private_key(world), name, bytes), "text/plain");
      return;
    }
    if (sc == "tampered" && path.starts_with(kReleaseBucket) && !bytes.empty())
      bytes[bytes.size() / 2] ^= 0x01;
    res.set_content(bytes, "application/octet-stream");
  });
}

}  // namespace plumaro::sim
