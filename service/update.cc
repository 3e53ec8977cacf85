#include "service/update.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/http.h"
#include "common/settings.h"
#include "platform/process.h"
#include "service/release_signature.h"
#include "service/unzip.h"

namespace plumaro::service {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {
using namespace std::chrono_literals;
constexpr size_t kProgramChunk = 8 * 1024 * 1024;  // 8 MiB
constexpr size_t kSmallChunk = 8192;

std::string object_url(const std::string& name) {
  std::string base = require(settings().storage_base_url, "[storage] base_url", "Updates");
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + kReleaseBucket + "/" + http::url_encode(name);
}

// Downloads object `name` to `target` and checks the maker's signature. On any failure the
// archive is gone afterwards and the answer is false.
bool fetch_verified(const std::string& name, const fs::path& target, size_t chunk) {
  std::error_code ec;
  try {
    const std::string key =
        require(settings().release_public_key, "[storage] release_public_key", "Updates");
    (void)http::download(object_url(name), target, chunk, 30min);
    http::Response sig = http::get(object_url(name + ".sig"), 30s);
    if (sig.status == 200 && verify_release(target, name, sig.body, key)) return true;
  } catch (const std::exception&) {
  }
  fs::remove(target, ec);
  return false;
}

// Fetches, verifies, extracts and deletes one archive. False on any failure.
bool install_archive(const std::string& name, const fs::path& saved_as, const fs::path& into,
                     size_t chunk) {
  if (!fetch_verified(name, saved_as, chunk)) return false;
  std::error_code ec;
  try {
    extract_zip(saved_as, into);
  } catch (const std::exception&) {
    fs::remove(saved_as, ec);
    return false;
  }
  fs::remove(saved_as, ec);
  return true;
}

double number(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return std::stod(v.get<std::string>());
  throw std::invalid_argument("not a version number");
}

bool differs(double a, double b) { return std::fabs(a - b) > 1e-9; }

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);  // a failure to delete one entry is skipped
}
}  // namespace

std::optional<PublishedVersions> version_check() {
  try {
    http::Request req;
    req.url = require(settings().service_base_url, "[service] base_url", "The update check") +
              "/api/version_check";
    req.connect_timeout = 10s;
    req.timeout = 15s;
    req.headers = {{"Accept", "application/json"}};
    http::Response res = http::perform(req);
    if (res.status != 200) return std::nullopt;
    const json body = json::parse(res.body);
    return PublishedVersions{number(body.at("plumaro")), number(body.at("venv")),
                             number(body.at("explorer")), number(body.at("updater"))};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool is_need_update(double program_version) {
  auto v = version_check();
  return v && differs(v->plumaro, program_version);
}

bool explorer_update() {
  const fs::path folder = settings().explorer_folder;
  platform::stop_processes(kExplorerName, folder, 3s);
  std::error_code ec;
  fs::create_directories(folder / "_internal", ec);
  if (ec) return false;
  for (const char* entry : {kExplorerName, "plumaro_explorer.zip", "_internal.zip", "_internal"}) {
    remove_quietly(folder / entry);
  }
  // Only the explorer's own files go; its data folder with seldb.db stays.
  (void)install_archive("plumaro_explorer.zip", folder / "plumaro_explorer.zip", folder,
                        kSmallChunk);
  return true;
}

bool updater_update() {
  const fs::path folder = settings().install_folder;
  platform::stop_processes(kUpdateModuleName, folder, 3s);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  remove_quietly(folder / kUpdateModuleName);
  remove_quietly(folder / "plumaro_update_module.zip");
  (void)install_archive("plumaro_update_module.zip", folder / "plumaro_updater.zip", folder,
                        kSmallChunk);
  return true;
}

bool auto_update(double plumaro_ver, double venv_ver, double explorer_ver, double updater_ver) {
  auto published = version_check();
  if (!published) return false;
  const InstallSettings& s = settings();
  std::error_code ec;
  if (differs(explorer_ver, published->explorer) ||
      !fs::exists(s.explorer_folder / kExplorerName, ec)) {
    if (!explorer_update()) return false;
  }
  if (differs(updater_ver, published->updater) ||
      !fs::exists(s.install_folder / kUpdateModuleName, ec)) {
    if (!updater_update()) return false;
  }
  if (!differs(plumaro_ver, published->plumaro)) return true;

  const fs::path staging = s.install_folder / kStagingFolder;
  fs::create_directories(staging, ec);
  if (ec) return false;
  if (!install_archive("Plumaro.zip", staging / "Plumaro.zip", staging, kProgramChunk))
    return false;
  if (differs(venv_ver, published->venv) &&
      !install_archive("module.zip", staging / "venv.zip", staging, kProgramChunk)) {
    return false;
  }
  try {
    platform::start_detached(s.install_folder / kUpdateModuleName);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace plumaro::service
