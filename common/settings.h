// Installation settings: one TOML file beside the program (or at $PLUMARO_CONFIG), read once at
// start. They hold what belongs to the installation rather than to the user: base addresses,
// keys and credentials, and the folders that stand in for fixed Windows paths. No secret has a
// built-in value; an empty one leaves its feature unavailable (see require()).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/result.h"

namespace plumaro {

// Folder of the running executable.
[[nodiscard]] std::filesystem::path executable_folder();

struct InstallSettings {
  // Folders. Defaults keep the relations of a standard installation: everything under the
  // program folder (the folder of the executable).
  std::filesystem::path program_folder;  // [paths] program_folder
  std::filesystem::path install_folder;  // [paths] install_folder (default: program folder)
  std::filesystem::path
      explorer_folder;  // [paths] explorer_folder (default: install/plumaro_explorer)
  std::filesystem::path export_folder;  // [paths] export_folder (default: install/downloaded_files)
  std::filesystem::path fallback_export_folder;  // [paths] fallback_export_folder
  // What the installation ships beside the program: templates/ and static/ (the category fee
  // file, the cost workbook template). Found from the installation whatever the program folder
  // (plumaroctl's --home) and the working directory are.
  std::filesystem::path shipped_folder = executable_folder();  // [paths] shipped_folder

  // Web session.
  std::string session_signing_key;  // [session] signing_key: 32 hex digits (16 bytes)
  // Largest request body the local server takes; a larger one is refused before it is read. The
  // pages' biggest form (a bid list as JSON) is a few kilobytes.
  int64_t max_request_bytes = 4 << 20;  // [server] max_request_bytes

  // Maker's service and object storage.
  std::string service_base_url;    // [service] base_url
  std::string storage_base_url;    // [storage] base_url
  std::string storage_bucket;      // [storage] bucket
  std::string storage_region;      // [storage] region
  std::string storage_access_key;  // [storage] access_key
  std::string storage_secret_key;  // [storage] secret_key
  // Base64 of the maker's 32-byte Ed25519 public key; release archives must carry its signature.
  std::string release_public_key;  // [storage] release_public_key
  // Release archives and their signatures come over https only, unless this allows plain http
  // (the simulator and tests serve them on loopback without TLS).
  bool storage_allow_http = false;  // [storage] allow_http

  // Password-change mail.
  std::string mail_smtp_url;  // [mail] smtp_url, e.g. smtps://smtp.example.com:465
  std::string mail_sender;    // [mail] sender
  std::string mail_password;  // [mail] password

  // Marketplace.
  std::string wing_base_url;        // [portals] wing_base_url
  std::string ads_base_url;         // [portals] ads_base_url
  std::string storefront_base_url;  // [portals] storefront_base_url
  std::string image_base_url;       // [portals] image_base_url

  // Naver APIs.
  std::string searchad_base_url;     // [naver] searchad_base_url
  std::string searchad_customer_id;  // [naver] searchad_customer_id
  std::string searchad_api_key;      // [naver] searchad_api_key
  std::string searchad_secret_key;   // [naver] searchad_secret_key
  std::string datalab_base_url;      // [naver] datalab_base_url

  // TLS: extra CA bundle for outbound HTTPS and SMTP (tests point it at their own CA).
  std::string ca_file;  // [tls] ca_file

  // Automated browser.
  std::string chromium_path = "/usr/bin/chromium";          // [browser] chromium
  std::string chromedriver_path = "/usr/bin/chromedriver";  // [browser] chromedriver
  bool browser_headless = true;                             // [browser] headless
  // Factor on the fixed pauses and polling rounds of the portal routines: 1 in an installation;
  // the simulator's settings set 0 (polling rounds then keep a short floor).
  double collect_wait_scale = 1.0;  // [collect] wait_scale

  // Ranking explorer: pause between two storefront pages, so that the search stays at a person's
  // pace (the simulator's settings set 0).
  int explorer_pace_ms = 3000;  // [explorer] pace_ms

  // Where the settings were read from (empty when no file existed).
  std::filesystem::path source;

  std::filesystem::path data_folder() const { return program_folder / "data"; }
  std::filesystem::path db_path() const { return data_folder() / "db.db"; }
  std::filesystem::path templates_folder() const { return shipped_folder / "templates"; }
  std::filesystem::path static_folder() const { return shipped_folder / "static"; }
  std::filesystem::path seldb_path() const { return explorer_folder / "data" / "seldb.db"; }
};

// Thrown when a setting that a feature needs is empty.
struct SettingMissing : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the settings file. `config_path` empty means: $PLUMARO_CONFIG, else plumaro.toml in the
// folder of the executable. A missing file gives the defaults; a malformed one throws
// std::runtime_error naming the file, line and problem. `program_folder_override` (plumaroctl's
// --home) replaces the program folder before the defaults of the other folders are derived.
[[nodiscard]] InstallSettings load_settings(
    const std::filesystem::path& config_path = {},
    const std::optional<std::filesystem::path>& program_folder_override = std::nullopt);

// A file shipped with the program, by its path under the shipped folder ("static/coupangfee.db");
// a failure names the full path when it is missing.
[[nodiscard]] Result<std::filesystem::path> shipped_file(const InstallSettings& s,
                                                         const std::filesystem::path& relative);

// The settings of this process, read-only. They are installed once at start, before any thread
// starts, by install_settings(), and never replaced, so a reference once read stays valid. Where
// nothing was installed (a tool or test that never calls it), the first read installs
// load_settings().
const InstallSettings& settings();
// Throws std::logic_error when settings were already installed or read.
void install_settings(InstallSettings s);

// For tests only (common/testing's ScopedSettings): puts `next` in place and returns what was
// there, so the test can put it back. Nothing may read the settings on another thread meanwhile.
[[nodiscard]] std::optional<InstallSettings> exchange_settings_for_test(
    std::optional<InstallSettings> next);

// Returns the value, or throws SettingMissing("<feature> is unavailable: the installation
// setting [section] key is not set") when it is empty.
const std::string& require(const std::string& value, const char* section_key, const char* feature);

// Saves one string value into the settings file (used to store a generated session key).
void store_setting(const std::filesystem::path& file, const std::string& section,
                   const std::string& key, const std::string& value);

}  // namespace plumaro
