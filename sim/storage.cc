// The maker's object storage: a path-style bucket store (PUT and GET of /BUCKET/KEY). Objects of
// the releases bucket get the maker's signature published beside them as KEY.sig, made with a key
// derived from the simulator's seed (its public key is written to the settings and served at
// /-/release-public-key). The maker signs an archive as the version that the simulated service
// publishes for it; a PUT may instead say what the maker once signed these bytes as, with the
// headers X-Release-Version and X-Release-Name, which is how tests replay an older release or
// another object's signature. Scenarios: "normal", "tampered" (archives served with one byte
// changed after signing), "unsigned" (no .sig objects), "error500" (every GET answers 500).
#include <httplib.h>
#include <openssl/sha.h>

#include <map>
#include <memory>

#include "common/version.h"
#include "service/release_signature.h"
#include "sim/parties.h"

namespace plumaro::sim {

namespace {
constexpr const char* kReleaseBucket = "/plumaro-bucket/";

struct Object {
  std::string bytes;
  std::string signed_version;  // what the maker signed it as; empty: the published version
  std::string signed_name;     // empty: its own name
};

struct Objects {
  std::mutex mu;
  std::map<std::string, Object> data;  // path -> object
};

// The version the simulated service publishes for a release archive.
std::string published_version(const World& world, const std::string& name) {
  static const std::map<std::string, std::pair<const char*, double>> component = {
      {"Plumaro.zip", {"plumaro", version::plumaro_ver}},
      {"module.zip", {"venv", version::venv_ver}},
      {"plumaro_explorer.zip", {"explorer", version::explorer_ver}},
      {"plumaro_update_module.zip", {"updater", version::updater_ver}}};
  auto it = component.find(name);
  if (it == component.end()) return "0";
  const nlohmann::json versions = world.value("service.versions");
  const nlohmann::json& v =
      versions.is_object() ? versions.value(it->second.first, nlohmann::json()) : nlohmann::json();
  return service::release_version_text(v.is_number() ? v.get<double>() : it->second.second);
}
}  // namespace

std::string release_private_key(const World& world) {
  const std::string seed = "plumaro-sim release key " + std::to_string(world.seed());
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), d);
  return std::string(reinterpret_cast<char*>(d), sizeof d);
}

void install_storage(httplib::Server& srv, World& world) {
  auto objects = std::make_shared<Objects>();
  srv.Get("/-/release-public-key", [&world](const httplib::Request&, httplib::Response& res) {
    res.set_content(service::release_public_key(release_private_key(world)), "text/plain");
  });
  srv.Put(R"(/.+)", [&world, objects](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(objects->mu);
      objects->data[req.path] = {req.body, req.get_header_value("X-Release-Version"),
                                 req.get_header_value("X-Release-Name")};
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
    world.record(
        "storage",
        {{"method", "GET"}, {"path", req.path}, {"accept", req.get_header_value("Accept")}});
    if (sc == "error500") {
      res.status = 500;
      return;
    }
    std::string path = req.path;
    const bool sig = path.starts_with(kReleaseBucket) && path.ends_with(".sig");
    if (sig) path.resize(path.size() - 4);
    Object object;
    {
      std::lock_guard lock(objects->mu);
      auto it = objects->data.find(path);
      if (it == objects->data.end()) {
        res.status = 404;
        return;
      }
      object = it->second;
    }
    std::string& bytes = object.bytes;
    if (sig) {
      if (sc == "unsigned") {
        res.status = 404;
        return;
      }
      const std::string own_name = path.substr(std::string(kReleaseBucket).size());
      const std::string name = object.signed_name.empty() ? own_name : object.signed_name;
      const std::string version = object.signed_version.empty() ? published_version(world, own_name)
                                                                : object.signed_version;
      res.set_content(service::sign_release(release_private_key(world), name, version, bytes),
                      "text/plain");
      return;
    }
    if (sc == "tampered" && path.starts_with(kReleaseBucket) && !bytes.empty())
      bytes[bytes.size() / 2] ^= 0x01;
    res.set_content(bytes, "application/octet-stream");
  });
}

}  // namespace plumaro::sim
