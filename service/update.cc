#include "service/update.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/http.h"
#include "common/log.h"
#include "common/places.h"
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

bool differs(double a, double b) { return std::fabs(a - b) > 1e-9; }

// One archive's fate.
struct Installed {
  UpdateOutcome::Kind kind = UpdateOutcome::failed;  // `started` stands for installed
  std::string message;
  [[nodiscard]] bool ok() const { return kind == UpdateOutcome::started; }
};
Installed installed() { return {UpdateOutcome::started, {}}; }
Installed failed(std::string why) { return {UpdateOutcome::failed, std::move(why)}; }
Installed refused(std::string why) { return {UpdateOutcome::refused, std::move(why)}; }

// What an archive must be to be installed: the object `name` at version `published`, replacing
// version `installed`. Only a restore of a missing explorer or update module may stay at the same
// version; nothing may go back to an older one.
struct Wanted {
  std::string name;
  double published = 0;
  double installed = 0;
  bool same_allowed = false;
};

Installed check_version(const Wanted& w) {
  const bool newer = w.published > w.installed && differs(w.published, w.installed);
  const bool same = !differs(w.published, w.installed);
  if (newer || (same && w.same_allowed)) return installed();
  return refused(w.name + " " + release_version_text(w.published) +
                 " is not newer than the installed " + release_version_text(w.installed));
}

Result<std::string> object_url(const std::string& name) {
  std::string base = require(settings().storage_base_url, "[storage] base_url", "Updates");
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!base.starts_with("https://") &&
      !(settings().storage_allow_http && base.starts_with("http://")))
    return fail("release downloads need an https address; [storage] base_url is " + base);
  return base + "/" + kReleaseBucket + "/" + http::url_encode(name);
}

http::Request release_request(const std::string& url, std::chrono::milliseconds timeout,
                              const char* accept) {
  http::Request req;
  req.url = url;
  req.connect_timeout = 10s;
  req.timeout = timeout;
  req.headers = {{"Accept", accept}};
  req.https_only = !settings().storage_allow_http;
  return req;
}

// Downloads object `w.name` to `target` and checks the maker's signature and the signed version.
// Whatever goes wrong, the archive is gone afterwards.
Installed fetch_verified(const Wanted& w, const fs::path& target, size_t chunk) {
  Installed version_ok = check_version(w);
  if (!version_ok.ok()) return version_ok;
  Installed result;
  try {
    const std::string key =
        require(settings().release_public_key, "[storage] release_public_key", "Updates");
    auto url = object_url(w.name);
    if (!url) return refused(url.error());
    (void)http::download(release_request(*url, 30min, "application/octet-stream"), target, chunk);
    http::Response sig_file = http::perform(release_request(*url + ".sig", 30s, "text/plain"));
    auto sig = sig_file.status == 200
                   ? parse_release_signature(sig_file.body)
                   : Result<ReleaseSignature>(fail("its signature file answered status " +
                                                   std::to_string(sig_file.status)));
    auto signed_version = sig ? parse_release_version(sig->version) : Result<double>(sig.failure());
    if (!sig || !signed_version) {
      result = refused(w.name + ": " + (sig ? signed_version.error() : sig.error()));
    } else if (!verify_release(target, w.name, *sig, key)) {
      result = refused(w.name + ": the maker's signature does not verify");
    } else if (differs(*signed_version, w.published)) {
      result = refused(w.name + " is signed for version " + sig->version + ", not the published " +
                       release_version_text(w.published));
    } else {
      return installed();
    }
  } catch (const http::TransportError& e) {
    result = failed(w.name + ": " + e.what());
  } catch (const std::exception& e) {
    result = failed(w.name + ": " + e.what());
  }
  std::error_code ec;
  fs::remove(target, ec);
  return result;
}

// Fetches, verifies, extracts and deletes one archive.
Installed install_archive(const Wanted& w, const fs::path& saved_as, const fs::path& into,
                          size_t chunk) {
  Installed fetched = fetch_verified(w, saved_as, chunk);
  if (!fetched.ok()) return fetched;
  Installed result = installed();
  try {
    extract_zip(saved_as, into);
  } catch (const std::exception& e) {
    // A damaged archive, an entry that would leave the folder, or a full disk.
    result = failed(w.name + ": " + e.what());
  }
  std::error_code ec;
  fs::remove(saved_as, ec);
  return result;
}

void log_outcome(const Installed& r) {
  if (r.ok()) return;
  log_error(std::string(r.kind == UpdateOutcome::refused ? "update refused: " : "update failed: ") +
            r.message);
}

double number(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return std::stod(v.get<std::string>());
  throw std::invalid_argument("not a version number");
}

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
    req.https_only = !settings().storage_allow_http;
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
  return v && v->plumaro > program_version && differs(v->plumaro, program_version);
}

namespace {
// Folder inside `folder` where a new archive is fetched and unpacked before it replaces anything.
constexpr const char* kIncoming = ".update_incoming";

// Fetches, verifies and unpacks `w` beside the installed files in `folder`; only when all of that
// worked, stops `program`, removes the `replaced` entries and moves the unpacked entries in. A
// `data` entry of an archive is never moved: the installed data folder stays.
Installed swap_in(const Wanted& w, const fs::path& folder, const char* program,
                  std::initializer_list<const char*> replaced) {
  const fs::path incoming = folder / kIncoming;
  remove_quietly(incoming);  // what an interrupted update left
  std::error_code ec;
  fs::create_directories(incoming / "files", ec);
  if (ec) return failed(w.name + ": cannot create " + incoming.string() + ": " + ec.message());
  Installed result = install_archive(w, incoming / "archive.zip", incoming / "files", kSmallChunk);
  if (result.ok()) {
    platform::stop_processes(program, folder, 3s);
    for (const char* entry : replaced) remove_quietly(folder / entry);
    for (const auto& entry : fs::directory_iterator(incoming / "files", ec)) {
      const fs::path name = entry.path().filename();
      if (name == "data") continue;
      remove_quietly(folder / name);
      fs::rename(entry.path(), folder / name, ec);
      if (ec) {
        result = failed(w.name + ": moving " + name.string() + " in: " + ec.message());
        break;
      }
    }
  }
  remove_quietly(incoming);
  return result;
}
}  // namespace

bool explorer_update(double published, double installed) {
  const Wanted wanted{"plumaro_explorer.zip", published, installed, true};
  // An older explorer is refused before anything is fetched.
  if (Installed v = check_version(wanted); !v.ok()) {
    log_outcome(v);
    return true;
  }
  const fs::path folder = settings().explorer_folder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return false;
  // Only the explorer's own files go; its data folder with seldb.db stays.
  log_outcome(swap_in(wanted, folder, kExplorerName,
                      {kExplorerName, "plumaro_explorer.zip", "_internal.zip", "_internal"}));
  return true;
}

bool updater_update(double published, double installed) {
  const Wanted wanted{"plumaro_update_module.zip", published, installed, true};
  if (Installed v = check_version(wanted); !v.ok()) {
    log_outcome(v);
    return true;
  }
  const fs::path folder = settings().install_folder;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  log_outcome(
      swap_in(wanted, folder, kUpdateModuleName, {kUpdateModuleName, "plumaro_update_module.zip"}));
  return true;
}

UpdateOutcome auto_update(double plumaro_ver, double venv_ver, double explorer_ver,
                          double updater_ver) {
  auto give_up = [](Installed r) {
    log_outcome(r);
    return UpdateOutcome{r.kind, std::move(r.message)};
  };
  auto published = version_check();
  if (!published) return give_up(failed("the published versions cannot be read"));
  const InstallSettings& s = settings();
  std::error_code ec;
  if (system_installed(s)) {
    // The explorer shipped with the programs serves until a newer one is published.
    if (differs(explorer_ver, published->explorer) &&
        !explorer_update(published->explorer, explorer_ver))
      return give_up(failed("the explorer folder cannot be prepared"));
    if (!differs(plumaro_ver, published->plumaro)) return {UpdateOutcome::current, {}};
    std::string note =
        "another release of Plumaro is published; the package manager updates this installation";
    log_error(note);
    return {UpdateOutcome::by_package_manager, std::move(note)};
  }
  if (differs(explorer_ver, published->explorer) ||
      !fs::exists(s.explorer_folder / kExplorerName, ec)) {
    if (!explorer_update(published->explorer, explorer_ver))
      return give_up(failed("the explorer folder cannot be prepared"));
  }
  if (differs(updater_ver, published->updater) ||
      !fs::exists(s.install_folder / kUpdateModuleName, ec)) {
    if (!updater_update(published->updater, updater_ver))
      return give_up(failed("the installation folder cannot be found"));
  }
  // Not older than the published one: up to date (an older one would be refused below).
  if (!(published->plumaro > plumaro_ver && differs(plumaro_ver, published->plumaro)))
    return {UpdateOutcome::current, {}};

  // The update module installs everything in the staging folder: it holds only what this update
  // verified, nothing an earlier or interrupted one left.
  const fs::path staging = s.install_folder / kStagingFolder;
  remove_quietly(staging);
  fs::create_directories(staging, ec);
  if (ec) return give_up(failed("cannot create " + staging.string()));
  auto give_up_staged = [&](Installed r) {
    remove_quietly(staging);
    return give_up(std::move(r));
  };
  Installed program = install_archive({"Plumaro.zip", published->plumaro, plumaro_ver, false},
                                      staging / "Plumaro.zip", staging, kProgramChunk);
  if (!program.ok()) return give_up_staged(program);
  if (differs(venv_ver, published->venv)) {
    Installed modules = install_archive({"module.zip", published->venv, venv_ver, false},
                                        staging / "venv.zip", staging, kProgramChunk);
    if (!modules.ok()) return give_up_staged(modules);
  }
  try {
    platform::start_detached(s.install_folder / kUpdateModuleName);
  } catch (const std::exception& e) {
    return give_up(failed(std::string("the update module does not start: ") + e.what()));
  }
  return {UpdateOutcome::started, {}};
}

}  // namespace plumaro::service
