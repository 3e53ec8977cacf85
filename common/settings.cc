/*
 * Builds the installation settings from one TOML file and holds a single copy for the whole
 * process. load_settings_at() picks the file, parses it into a table, derives the folders in order
 * of dependence, then takes the other values and refuses numbers out of range. settings() loads on
 * first use and install_settings() fills the same slot, both under one mutex, so installing has to
 * come before the first read. store_setting() changes the file on disk, not the copy in memory.
 */
#include "common/settings.h"

#include "common/places.h"

#include <toml++/toml.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace plumaro {
namespace fs = std::filesystem;

namespace {
std::mutex g_mu;
std::optional<InstallSettings> g_settings;

fs::path default_fallback_export_folder() {
  // A variable that is set but empty counts as unset, here and for HOME below.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
    return fs::path(x) / "plumaro" / "downloaded_files";
  if (const char* h = std::getenv("HOME"); h && *h)
    return fs::path(h) / ".local" / "share" / "plumaro" / "downloaded_files";
  return fs::temp_directory_path() / "plumaro_downloaded_files";
}

// A missing section, a missing key or a value that is not a string gives `dflt`. An empty string
// written in the file is returned as it is and does not bring the default back.
std::string str(const toml::table& t, const char* section, const char* key, std::string dflt = {}) {
  if (auto v = t[section][key].value<std::string>()) return *v;
  return dflt;
}

// An empty result means the key is not set, and the caller then picks the default. A relative path
// counts from `base`: "inst" in /a/p.toml becomes /a/inst.
fs::path folder(const toml::table& t, const char* key, const fs::path& base) {
  std::string v = str(t, "paths", key);
  if (v.empty()) return {};
  fs::path p(v);
  return p.is_absolute() ? p : base / p;
}
}  // namespace

fs::path executable_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path();
  return exe.parent_path();
}

InstallSettings load_settings(const fs::path& config_path,
                              const std::optional<fs::path>& program_folder_override) {
  return load_settings_at(executable_folder(), config_path, program_folder_override);
}

InstallSettings load_settings_at(const fs::path& exe_folder, const fs::path& config_path,
                                 const std::optional<fs::path>& program_folder_override) {
  // Looked up first because it decides three things below: where the settings file is, the default
  // program folder and the default shipped folder.
  const std::optional<SystemInstallation> system = system_installation(exe_folder);
  fs::path file = config_path;
  // The first source that applies wins: the argument, $PLUMARO_CONFIG, the override folder, then
  // the place that suits the kind of installation.
  if (file.empty()) {
    if (const char* env = std::getenv("PLUMARO_CONFIG"); env && *env) {
      file = env;
    } else if (program_folder_override) {
      file = *program_folder_override / "plumaro.toml";
    } else if (system) {
      file = user_config_folder() / "plumaro.toml";
    } else {
      file = exe_folder / "plumaro.toml";
    }
  }
  toml::table t;
  InstallSettings s;
  // Without a file the table stays empty, so each lookup below falls back to its default. This
  // holds for a path the caller named, too.
  if (fs::exists(file)) {
    try {
      t = toml::parse_file(file.string());
    } catch (const toml::parse_error& e) {
      std::ostringstream msg;
      msg << "installation settings " << file.string() << " line " << e.source().begin.line << ": "
          << e.description();
      throw std::runtime_error(msg.str());
    }
    s.source = fs::absolute(file);
  }
  const fs::path base = s.source.empty() ? fs::current_path() : s.source.parent_path();

  // A relative override counts from the working directory, as fs::absolute does, while a folder
  // from the file counts from the file's own folder.
  s.program_folder = program_folder_override ? fs::absolute(*program_folder_override)
                                             : folder(t, "program_folder", base);
  // The order from here matters: the install folder defaults to the program folder, and the
  // explorer and export folders to places under the install folder. Each must be final before the
  // next is derived.
  if (s.program_folder.empty()) s.program_folder = system ? user_data_folder() : exe_folder;
  s.install_folder = folder(t, "install_folder", base);
  if (s.install_folder.empty()) s.install_folder = s.program_folder;
  s.explorer_folder = folder(t, "explorer_folder", base);
  if (s.explorer_folder.empty()) s.explorer_folder = s.install_folder / "plumaro_explorer";
  s.export_folder = folder(t, "export_folder", base);
  if (s.export_folder.empty()) s.export_folder = s.install_folder / "downloaded_files";
  s.fallback_export_folder = folder(t, "fallback_export_folder", base);
  if (s.fallback_export_folder.empty()) s.fallback_export_folder = default_fallback_export_folder();
  s.shipped_folder = folder(t, "shipped_folder", base);
  if (s.shipped_folder.empty()) s.shipped_folder = system ? system->shipped_folder : exe_folder;

  s.session_signing_key = str(t, "session", "signing_key");
  // A missing key keeps the default set in the struct. Both limits are themselves allowed: 65536
  // and 1073741824 pass, 65535 does not.
  if (auto max = t["server"]["max_request_bytes"].value<int64_t>()) {
    if (*max < 64 * 1024 || *max > (int64_t{1} << 30))
      throw std::runtime_error("installation settings " + file.string() +
                               ": [server] max_request_bytes must be between 65536 and 1073741824");
    s.max_request_bytes = *max;
  }
  s.service_base_url = str(t, "service", "base_url");
  s.storage_base_url = str(t, "storage", "base_url");
  s.storage_bucket = str(t, "storage", "bucket");
  s.storage_region = str(t, "storage", "region", "ap-northeast-2");
  s.storage_access_key = str(t, "storage", "access_key");
  s.storage_secret_key = str(t, "storage", "secret_key");
  s.release_public_key = str(t, "storage", "release_public_key");
  if (auto h = t["storage"]["allow_http"].value<bool>()) s.storage_allow_http = *h;
  s.mail_smtp_url = str(t, "mail", "smtp_url");
  s.mail_sender = str(t, "mail", "sender");
  s.mail_password = str(t, "mail", "password");
  s.wing_base_url = str(t, "portals", "wing_base_url");
  s.ads_base_url = str(t, "portals", "ads_base_url");
  s.storefront_base_url = str(t, "portals", "storefront_base_url");
  s.image_base_url = str(t, "portals", "image_base_url");
  s.searchad_base_url = str(t, "naver", "searchad_base_url");
  s.searchad_customer_id = str(t, "naver", "searchad_customer_id");
  s.searchad_api_key = str(t, "naver", "searchad_api_key");
  s.searchad_secret_key = str(t, "naver", "searchad_secret_key");
  s.datalab_base_url = str(t, "naver", "datalab_base_url");
  s.ca_file = str(t, "tls", "ca_file");
  // The member's present value serves as the default, so the path in the struct stays unless the
  // file names another.
  s.chromium_path = str(t, "browser", "chromium", s.chromium_path);
  s.chromedriver_path = str(t, "browser", "chromedriver", s.chromedriver_path);
  if (auto h = t["browser"]["headless"].value<bool>()) s.browser_headless = *h;
  if (auto w = t["collect"]["wait_scale"].value<double>()) {
    if (*w < 0 || *w > 10)
      throw std::runtime_error("installation settings " + file.string() +
                               ": [collect] wait_scale must be between 0 and 10");
    s.collect_wait_scale = *w;
  }
  if (auto pace = t["explorer"]["pace_ms"].value<int64_t>()) {
    // The upper limit also keeps the cast to int below from losing anything.
    if (*pace < 0 || *pace > 600'000)
      throw std::runtime_error("installation settings " + file.string() +
                               ": [explorer] pace_ms must be between 0 and 600000");
    s.explorer_pace_ms = static_cast<int>(*pace);
  }
  if (s.source.empty()) s.source = fs::absolute(file);  // where a generated value would be stored
  return s;
}

// The reference outlives the lock. That holds because a filled slot is not assigned again outside
// exchange_settings_for_test().
const InstallSettings& settings() {
  std::lock_guard lock(g_mu);
  if (!g_settings) g_settings = load_settings();
  return *g_settings;
}

void install_settings(InstallSettings s) {
  std::lock_guard lock(g_mu);
  if (g_settings) throw std::logic_error("the installation settings are installed once, at start");
  g_settings = std::move(s);
}

// After the swap `next` holds the former settings, or nothing if there were none. Passing nothing
// empties the slot, so the next settings() loads from the file again.
std::optional<InstallSettings> exchange_settings_for_test(std::optional<InstallSettings> next) {
  std::lock_guard lock(g_mu);
  std::swap(g_settings, next);
  return next;
}

Result<fs::path> shipped_file(const InstallSettings& s, const fs::path& relative) {
  fs::path file = s.shipped_folder / relative;
  std::error_code ec;
  // The error_code form does not throw: a folder at that path or a failed lookup is reported as
  // missing as well.
  if (!fs::is_regular_file(file, ec)) {
    return fail("a file shipped with the program is missing: " + file.string());
  }
  return file;
}

// Returns the very reference it was given, so the result lives only as long as the caller's
// `value`.
const std::string& require(const std::string& value, const char* section_key, const char* feature) {
  if (value.empty()) {
    throw SettingMissing(std::string(feature) + " is unavailable: the installation setting " +
                         section_key + " is not set");
  }
  return value;
}

void store_setting(const fs::path& file, const std::string& section, const std::string& key,
                   const std::string& value) {
  // The first start of an installed program stores the first value: its folder is the user's.
  make_user_folder(file.parent_path());
  toml::table t;
  // The whole file is read and written back, which keeps the other sections and keys.
  if (fs::exists(file)) t = toml::parse_file(file.string());
  // Makes sure a new section exists as a table before as_table() is used on it.
  if (!t.contains(section)) t.insert(section, toml::table{});
  t[section].as_table()->insert_or_assign(key, value);
  // The temporary file lies beside the target so that the rename stays within one file system and
  // replaces the old file in one step.
  fs::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write installation settings " + file.string());
    out << t << "\n";
  }
  // The stream was closed at the end of the block, so the text is flushed by now. The mode is set
  // before the rename, so the new content appears under its final name already limited to the
  // owner.
  fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  fs::rename(tmp, file);
}

}  // namespace plumaro
