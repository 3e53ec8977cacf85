/*
 * Runs the self-update end to end in a temporary installation, with one simulated process standing
 * in for the version service and the release storage. The fixture builds the installation and
 * points the settings at the simulator; a test then publishes archives, sets the published
 * versions, calls the update functions and checks the files, processes, requests and log lines
 * that result. Archives and versions are state held by the simulator, so they have to be in place
 * before the call under test. The baseline is 5.01, 4, 6 and 2, both published and installed:
 * changing one number decides which part is updated.
 */
#include "service/update.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/http.h"
#include "common/settings.h"
#include "common/testing/sim_process.h"
#include "common/testing/testing.h"
#include "platform/process.h"
#include "service/testzip.h"

namespace plumaro::service {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using plumaro::testing::read_file;
using plumaro::testing::wait_for;
using plumaro::testing::write_file;

// A temporary installation: the real update module, an old program, the explorer with its data,
// the program's data folder, all pointed at the simulated service and storage.
class Update : public ::testing::Test {
 protected:
  // Builds the installation on disk and scopes settings that point at it. The settings start from
  // a file the fixture never writes, so the folders, addresses and key used here are set
  // explicitly.
  void SetUp() override {
    install_ = root_ / "install";
    explorer_ = install_ / "plumaro_explorer";
    InstallSettings s = load_settings(root_ / "none.toml", install_);
    s.install_folder = install_;
    s.explorer_folder = explorer_;
    s.service_base_url = sim_.address("service");
    s.storage_base_url = sim_.address("storage");
    // The key is asked of the simulated storage because that storage also signs the archives; with
    // a different key the successful updates would end as refusals.
    s.release_public_key = http::get(sim_.address("storage") + "/-/release-public-key").body;
    s.storage_allow_http = true;  // the simulated storage has no TLS
    scope_.emplace(s);

    // The scoped settings exist in this test process alone. A program started from the folder runs
    // as its own process, so the install folder is also written to disk.
    write_file(install_ / "plumaro.toml",
               "[paths]\ninstall_folder = \"" + install_.string() + "\"\n");
    // The real module is copied in, so the swap test exercises the actual replacement. copy_file
    // throws when the module has not been built, which fails the test in SetUp.
    fs::copy_file(plumaro::testing::build_dir() / "bin" / "plumaro_update_module",
                  install_ / "plumaro_update_module");
    // The old program loops without end, so that once started it is still running when the update
    // has to replace it.
    executable(install_ / "plumaro", "#!/bin/sh\nwhile true; do sleep 0.1; done\n");
    write_file(install_ / "templates" / "page.html", "old page");
    write_file(install_ / "data" / "db.db", "the user's store");
    executable(explorer_ / "plumaro-explorer", "old explorer");
    write_file(explorer_ / "_internal" / "old.so", "old lib");
    write_file(explorer_ / "data" / "seldb.db", "ranking store");
    versions(5.01, 4, 6, 2);
  }
  // Detached processes outlive the test that started them, and the looping scripts never end by
  // themselves. TearDown runs before the members are destroyed, so the folders still exist while
  // their processes are being stopped.
  void TearDown() override {
    platform::stop_processes("plumaro", install_, std::chrono::seconds(2));
    platform::stop_processes("plumaro-explorer", explorer_, std::chrono::seconds(2));
  }

  // The mode is replaced with 0700, not added to, so the file can be started whatever the umask
  // gave it.
  static void executable(const fs::path& p, const std::string& text) {
    write_file(p, text);
    fs::permissions(p, fs::perms::owner_all);
  }
  // The order is program, runtime modules, explorer, update module, the same as the installed
  // versions passed to auto_update. Publishing 5.02, 4, 6, 2 against an installed 5.01, 4, 6, 2
  // therefore makes the program the sole difference.
  void versions(double plumaro, double venv, double explorer, double updater) const {
    sim_.control_post("value", json({{"key", "service.versions"},
                                     {"value",
                                      {{"plumaro", plumaro},
                                       {"venv", venv},
                                       {"explorer", explorer},
                                       {"updater", updater}}}})
                                   .dump());
  }
  // `signed_as`: what the maker signed these bytes as (X-Release-Version, X-Release-Name);
  // by default the storage signs them as the published version of this name.
  void publish(const std::string& name, const std::vector<testing::ZipEntry>& entries,
               std::vector<std::pair<std::string, std::string>> signed_as = {}) const {
    // The archive is built in the root folder, outside the installation, so that checks for
    // leftover archives there cannot trip over it.
    make_zip(root_ / name, entries);
    http::Request put;
    put.method = "PUT";
    put.url = sim_.address("storage") + "/plumaro-bucket/" + name;
    put.body = read_file(root_ / name);
    put.headers = std::move(signed_as);
    // A fatal assertion in a helper leaves the helper only: the test is marked as failed but goes
    // on with its next statement.
    ASSERT_EQ(http::perform(put).status, 200);
  }
  // Reads the simulator's record of storage requests and keeps the GETs, so the PUTs that publish
  // sends do not count as downloads. The values stay in recorded order, which lets a test compare
  // the whole list; `field` picks what is returned, such as "path" or "accept".
  std::vector<std::string> fetched(const char* field = "path") const {
    std::vector<std::string> paths;
    for (const auto& r : json::parse(sim_.control_get("received?party=storage"))) {
      if (r["method"] == "GET") paths.push_back(r[field]);
    }
    return paths;
  }
  // The release's program writes a marker when it runs.
  static std::vector<testing::ZipEntry> release() {
    // The 0755 mode has to survive unpacking, or the new program could not be started. The
    // marker's path is relative, so it lands in the installation folder only when the program is
    // started with that folder as its working directory.
    return {{"plumaro", "#!/bin/sh\necho new > started.txt\n", 0755},
            {"templates/page.html", "new page"}};
  }
  // Replaces the real module with a script that merely leaves a marker. A module started by
  // mistake then shows up as module-ran.txt and cannot swap any files.
  void fake_module() const {
    executable(install_ / "plumaro_update_module", "#!/bin/sh\necho ran > module-ran.txt\n");
  }

  // Members are destroyed in reverse order: the settings scope ends first, then the simulator, and
  // the temporary folder goes last, after everything that refers to it.
  plumaro::testing::TempDir root_;
  fs::path install_, explorer_;
  plumaro::testing::SimProcess sim_;
  std::optional<plumaro::testing::ScopedSettings> scope_;
};

TEST_F(Update, NewReleaseIsStagedSwappedInAndStarted) {
  // The old program has to be running, so that the test covers stopping it as well as replacing
  // its files.
  const pid_t old = platform::start_detached(install_ / "plumaro");
  publish("Plumaro.zip", release());
  versions(5.02, 4, 6, 2);
  EXPECT_TRUE(is_need_update(5.01));

  ASSERT_EQ(auto_update(5.01, 4, 6, 2).kind, UpdateOutcome::started);
  // The swap happens in the update module's own process after auto_update has returned, so the
  // result is polled for. The wait is an ASSERT because the file checks below mean nothing until
  // the new program has run.
  ASSERT_TRUE(wait_for([&] { return read_file(install_ / "started.txt") == "new\n"; },
                       std::chrono::seconds(20)));
  EXPECT_TRUE(wait_for([&] { return !fs::exists(install_ / "update_temp_DIR"); }));
  // This becomes empty only when the old looping program has been stopped and the new one, which
  // exits after writing its marker, has ended too.
  EXPECT_TRUE(wait_for([&] { return platform::find_processes("plumaro", install_).empty(); }));
  (void)old;
  EXPECT_EQ(read_file(install_ / "templates" / "page.html"), "new page");
  EXPECT_EQ(read_file(install_ / "data" / "db.db"), "the user's store");
  EXPECT_EQ(read_file(explorer_ / "data" / "seldb.db"), "ranking store");
  // Runtime modules unchanged: only the program archive and its signature were fetched.
  EXPECT_EQ(fetched(), (std::vector<std::string>{"/plumaro-bucket/Plumaro.zip",
                                                 "/plumaro-bucket/Plumaro.zip.sig"}));
  // The Accept headers come in the same order as the paths above: the archive is asked for as
  // binary, its signature as text.
  EXPECT_EQ(fetched("accept"),
            (std::vector<std::string>{"application/octet-stream", "text/plain"}));
}

TEST_F(Update, FailedAndRefusedArchivesReplaceNothingStartNothingAndReachTheLog) {
  fake_module();
  using K = UpdateOutcome::Kind;
  // `arrange` changes the state that the loop below has just restored, and `logged` is a fragment
  // that must appear in the captured error output. The kind separates what another try may cure
  // (failed) from a release that would be refused again (refused).
  struct Case {
    const char* why;
    std::function<void()> arrange;
    K kind;
    const char* logged;
  } cases[] = {
      {"archive missing", [] {}, K::failed, "update failed: Plumaro.zip"},  // nothing published
      {"error status",
       [&] {
         // The fault is switched on after the upload, because publish needs its PUT answered with
         // 200.
         publish("Plumaro.zip", release());
         sim_.scenario("storage", "error500");
       },
       K::failed, "update failed: Plumaro.zip"},
      {"tampered archive",
       [&] {
         publish("Plumaro.zip", release());
         sim_.scenario("storage", "tampered");
       },
       K::refused, "update refused: Plumaro.zip: the maker's signature does not verify"},
      {"no signature",
       [&] {
         publish("Plumaro.zip", release());
         sim_.scenario("storage", "unsigned");
       },
       K::refused, "update refused: Plumaro.zip: its signature file answered status 404"},
      {"older signed release replayed as the published one",
       [&] {
         // The signature itself is valid here, but it vouches for version 5 while 5.02 is
         // published, so the refusal comes from comparing the versions.
         publish("Plumaro.zip", release(), {{"X-Release-Version", "5"}});
       },
       K::refused, "update refused: Plumaro.zip is signed for version 5, not the published 5.02"},
      {"another object's signature",
       [&] {
         // The bytes are signed under the name module.zip. The signature covers the name as well,
         // so it does not verify for the same bytes served as Plumaro.zip.
         publish("Plumaro.zip", release(), {{"X-Release-Name", "module.zip"}});
       },
       K::refused, "update refused: Plumaro.zip: the maker's signature does not verify"},
      {"plain http without the setting (the version check is refused first)",
       [&] {
         publish("Plumaro.zip", release());
         InstallSettings s = settings();
         s.storage_allow_http = false;
         scope_->replace(s);
       },
       K::failed, "update failed: the published versions cannot be read"},
      {"entry escapes",
       [&] {
         // Unpacked in install/update_temp_DIR, this entry would resolve to outside.txt in the
         // root folder, which is where the loop looks for it. The archive is properly signed, so
         // the outcome is failed, not refused.
         publish("Plumaro.zip", {{"plumaro", "x", 0755}, {"../../outside.txt", "x"}});
       },
       K::failed, "update failed: Plumaro.zip"},
      {"runtime modules missing",
       [&] {
         publish("Plumaro.zip", release());
         // Runtime modules 5 against the installed 4 make module.zip necessary, and it was never
         // published. A good program archive alone must not start the update module.
         versions(5.02, 5, 6, 2);
       },
       K::failed, "update failed: module.zip"},
  };
  const InstallSettings saved = settings();
  for (const auto& c : cases) {
    // The order matters: the reset clears what the previous case left in the simulator, the
    // versions are set after it so that they last, and arrange runs at the end so that a case can
    // override them, as the runtime modules case does.
    sim_.control_post("reset", "{}");
    scope_->replace(saved);
    versions(5.02, 4, 6, 2);
    c.arrange();
    ::testing::internal::CaptureStderr();
    const UpdateOutcome r = auto_update(5.01, 4, 6, 2);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.kind, c.kind) << c.why << ": " << r.message;
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.why << ": " << log;
    EXPECT_NE(log.find(r.message), std::string::npos) << c.why;  // the page shows what was logged
    EXPECT_EQ(read_file(install_ / "plumaro"), "#!/bin/sh\nwhile true; do sleep 0.1; done\n")
        << c.why;
    EXPECT_FALSE(fs::exists(install_ / "update_temp_DIR" / "Plumaro.zip")) << c.why;  // deleted
    EXPECT_FALSE(fs::exists(root_ / "outside.txt")) << c.why;
    EXPECT_FALSE(fs::exists(install_ / "module-ran.txt")) << c.why;
  }
  scope_->replace(saved);
}

TEST_F(Update, RefusalsBeforeDownloadFetchNothing) {
  versions(5.02, 4, 6, 2);
  InstallSettings s = settings();
  s.storage_allow_http = false;
  scope_->replace(s);
  // Plain http for the release archives: refused before a byte is fetched.
  ::testing::internal::CaptureStderr();
  // The explorer is updated directly, since auto_update would already stop at the version check.
  // The result is true even for a refusal, because false is kept for folders that cannot be
  // created; the refusal shows in the log.
  EXPECT_TRUE(explorer_update(7, 6));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "update refused: release downloads need an https address"),
            std::string::npos);
  EXPECT_EQ(read_file(explorer_ / "plumaro-explorer"), "old explorer");
  // Nor is the version asked of a service at a plain http address.
  EXPECT_EQ(auto_update(5.01, 4, 6, 2).kind, UpdateOutcome::failed);
  EXPECT_TRUE(fetched().empty());
  // An empty record shows that the version request was never sent, not merely that its answer was
  // rejected.
  EXPECT_EQ(sim_.control_get("received?party=service"), "[]");
}

TEST_F(Update, UnusableVersionAnswersFailTheUpdate) {
  struct Case {
    const char* why;
    std::function<void()> arrange;
  } cases[] = {
      {"status 500", [&] { sim_.scenario("service", "error500"); }},
      {"unreadable answer", [&] { sim_.scenario("service", "garbage"); }},
      {"field missing",
       [&] {
         sim_.control_post("value", R"({"key":"service.versions","value":{"plumaro":5.02}})");
       }},
      {"unreachable",
       [&] {
         InstallSettings s = settings();
         s.service_base_url = "http://127.0.0.1:9";
         scope_->replace(s);
       }},
  };
  for (const auto& c : cases) {
    c.arrange();
    EXPECT_EQ(auto_update(5.01, 4, 6, 2).kind, UpdateOutcome::failed) << c.why;
    EXPECT_FALSE(is_need_update(5.01)) << c.why;
  }
}

// Installed not older than published is up to date: an older published release (even one that
// is signed) is neither a reason to stop collecting nor installed over this one.
TEST_F(Update, AnInstalledVersionNotOlderThanThePublishedOneIsUpToDate) {
  publish("Plumaro.zip", release(), {{"X-Release-Version", "5"}});
  // Covers equal and older: neither 5.01 nor 5.0 is greater than the installed 5.01.
  for (double published : {5.01, 5.0}) {
    versions(published, 4, 6, 2);
    EXPECT_FALSE(is_need_update(5.01)) << published;
    EXPECT_EQ(auto_update(5.01, 4, 6, 2).kind, UpdateOutcome::current) << published;
  }
  EXPECT_TRUE(fetched().empty());
  versions(5.02, 4, 6, 2);
  // The counter-check: 5.02 is greater than 5.01, so the earlier false answers came from the
  // comparison and not from a service that could not be reached.
  EXPECT_TRUE(is_need_update(5.01));
}

TEST_F(Update, ExplorerIsStoppedReplacedAndKeepsItsData) {
  // Takes the place of the fixture's plain text file, which could not run as a process that the
  // update has to stop.
  executable(explorer_ / "plumaro-explorer", "#!/bin/sh\nwhile true; do sleep 0.1; done\n");
  const pid_t running = platform::start_detached(explorer_ / "plumaro-explorer");
  // Without this wait the update could finish before the explorer has appeared, and finding no
  // process afterwards would prove nothing.
  ASSERT_TRUE(
      wait_for([&] { return !platform::find_processes("plumaro-explorer", explorer_).empty(); }));
  publish("plumaro_explorer.zip",
          {{"plumaro-explorer", "new explorer", 0755}, {"_internal/new.so", "lib"}});
  versions(5.01, 4, 7, 2);

  EXPECT_TRUE(auto_update(5.01, 4, 6, 2).ok());
  EXPECT_TRUE(platform::find_processes("plumaro-explorer", explorer_).empty());
  (void)running;
  EXPECT_EQ(read_file(explorer_ / "plumaro-explorer"), "new explorer");
  // The _internal folder is replaced as a whole, not merged: a library missing from the new
  // release must not linger beside the new ones.
  EXPECT_FALSE(fs::exists(explorer_ / "_internal" / "old.so"));
  EXPECT_TRUE(fs::exists(explorer_ / "_internal" / "new.so"));
  EXPECT_FALSE(fs::exists(explorer_ / "plumaro_explorer.zip"));
  EXPECT_EQ(read_file(explorer_ / "data" / "seldb.db"), "ranking store");
}

TEST_F(Update, AnOlderExplorerOrModuleIsRefusedBeforeTheInstalledOneIsTouched) {
  publish("plumaro_explorer.zip", {{"plumaro-explorer", "older explorer", 0755}});
  publish("plumaro_update_module.zip", {{"plumaro_update_module", "older module", 0755}});
  // Explorer 5 against the installed 6 and update module 1 against 2, while the program stays at
  // 5.01.
  versions(5.01, 4, 5, 1);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(auto_update(5.01, 4, 6, 2).ok());  // the program itself is current
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("update refused: plumaro_explorer.zip 5 is not newer than the installed 6"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("update refused: plumaro_update_module.zip 1 is not newer"), std::string::npos)
      << log;
  EXPECT_EQ(read_file(explorer_ / "plumaro-explorer"), "old explorer");
  EXPECT_EQ(read_file(explorer_ / "_internal" / "old.so"), "old lib");
  EXPECT_TRUE(fs::exists(install_ / "plumaro_update_module"));
  // Both refusals rest on the version numbers alone, so neither archive nor signature was
  // downloaded.
  EXPECT_TRUE(fetched().empty());
}

TEST_F(Update, MissingExplorerOrModuleIsFetchedAndFailedFetchesDoNotStopTheProgramUpdate) {
  // Equal versions normally mean nothing to do; the missing program file is what lets version 6 be
  // installed over version 6.
  fs::remove(explorer_ / "plumaro-explorer");
  publish("plumaro_explorer.zip", {{"plumaro-explorer", "fetched explorer", 0755}});
  EXPECT_TRUE(auto_update(5.01, 4, 6, 2).ok());  // same versions, but the explorer was missing
  EXPECT_EQ(read_file(explorer_ / "plumaro-explorer"), "fetched explorer");

  // A new update module is published but its archive is tampered: the installed update module
  // stays, and the program (current) reports success.
  publish("plumaro_update_module.zip", {{"plumaro_update_module", "new module", 0755}});
  versions(5.01, 4, 6, 3);
  sim_.scenario("storage", "tampered");
  EXPECT_TRUE(auto_update(5.01, 4, 6, 2).ok());
  EXPECT_TRUE(fs::exists(install_ / "plumaro_update_module"));  // the installed one stays
  // New files are unpacked in this folder beside the installed ones, and it has to be gone after a
  // failure as well as after a success.
  EXPECT_FALSE(fs::exists(install_ / ".update_incoming"));
  sim_.scenario("storage", "normal");
  fs::remove(install_ / "plumaro_update_module");
  EXPECT_TRUE(auto_update(5.01, 4, 6, 3).ok());  // missing module: fetched though version matches
  EXPECT_EQ(read_file(install_ / "plumaro_update_module"), "new module");
  EXPECT_FALSE(fs::exists(install_ / ".update_incoming"));
}

// A refused or broken explorer archive is found out beside the installed explorer, which goes on
// running and stays whole.
TEST_F(Update, AFailedExplorerUpdateLeavesTheInstalledExplorer) {
  struct Case {
    const char* why;
    std::function<void()> arrange;
  } cases[] = {
      {"nothing published", [] {}},
      {"tampered archive",
       [&] {
         publish("plumaro_explorer.zip", {{"plumaro-explorer", "new explorer", 0755}});
         sim_.scenario("storage", "tampered");
       }},
      {"an entry that would leave the folder",
       [&] {
         publish("plumaro_explorer.zip",
                 {{"plumaro-explorer", "new explorer", 0755}, {"../../outside.txt", "x"}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Each round starts from an empty simulator; the first case depends on that, as it needs no
    // explorer archive to be published.
    sim_.control_post("reset", "{}");
    versions(5.01, 4, 7, 2);
    c.arrange();
    executable(explorer_ / "plumaro-explorer", "#!/bin/sh\nwhile true; do sleep 0.1; done\n");
    (void)platform::start_detached(explorer_ / "plumaro-explorer");
    ASSERT_TRUE(
        wait_for([&] { return !platform::find_processes("plumaro-explorer", explorer_).empty(); }));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(auto_update(5.01, 4, 6, 2).ok());  // the program itself is current
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("plumaro_explorer.zip"),
              std::string::npos);
    // The explorer still runs because the archive is fetched, verified and unpacked before
    // anything is stopped.
    EXPECT_FALSE(platform::find_processes("plumaro-explorer", explorer_).empty());
    EXPECT_EQ(read_file(explorer_ / "plumaro-explorer"),
              "#!/bin/sh\nwhile true; do sleep 0.1; done\n");
    EXPECT_EQ(read_file(explorer_ / "_internal" / "old.so"), "old lib");
    EXPECT_FALSE(fs::exists(explorer_ / ".update_incoming"));
    EXPECT_FALSE(fs::exists(explorer_ / "outside.txt"));
    // Ends this round's explorer, so that the next round's wait cannot be satisfied by a process
    // left over from this one.
    platform::stop_processes("plumaro-explorer", explorer_, std::chrono::seconds(2));
  }
}

// What an earlier, interrupted update left in the staging folder is not installed: the update
// module gets only what this update verified.
TEST_F(Update, TheStagingFolderHoldsOnlyWhatThisUpdateVerified) {
  // Two kinds of leftovers: planted.sh is absent from the release and would slip through if
  // folders were merged, while page.html is also in the release and must give way to the new copy.
  write_file(install_ / "update_temp_DIR" / "planted.sh", "left from before");
  write_file(install_ / "update_temp_DIR" / "templates" / "page.html", "left from before");
  publish("Plumaro.zip", release());
  versions(5.02, 4, 6, 2);
  ASSERT_EQ(auto_update(5.01, 4, 6, 2).kind, UpdateOutcome::started);
  ASSERT_TRUE(wait_for([&] { return read_file(install_ / "started.txt") == "new\n"; },
                       std::chrono::seconds(20)));
  EXPECT_FALSE(fs::exists(install_ / "planted.sh"));
  EXPECT_EQ(read_file(install_ / "templates" / "page.html"), "new page");

  // A refused update leaves nothing staged for a later run of the module.
  write_file(install_ / "update_temp_DIR" / "planted.sh", "left from before");
  sim_.scenario("storage", "tampered");
  versions(5.03, 4, 6, 2);
  EXPECT_EQ(auto_update(5.02, 4, 6, 2).kind, UpdateOutcome::refused);
  // The whole staging folder goes, not just the refused archive, so planted.sh cannot reach the
  // installation through a later run of the module.
  EXPECT_FALSE(fs::exists(install_ / "update_temp_DIR"));
}

// A system installation: the package manager owns the programs folder. A newer program is left
// to it (the program goes on, the log says why); a newer explorer goes to the user's explorer
// folder; nothing of the programs folder is fetched, staged or started.
TEST_F(Update, ASystemInstallationLeavesItsProgramsToThePackageManager) {
  const fs::path programs = root_ / "usr" / "bin";
  executable(programs / "plumaro", "packaged program");
  executable(programs / "plumaro-explorer", "packaged explorer");
  write_file(root_ / "usr" / "share" / "plumaro" / "installed", "");
  // With the user's explorer folder gone, its mere existence later tells whether an explorer was
  // installed into it.
  fs::remove_all(explorer_);
  InstallSettings s = settings();
  s.shipped_folder = root_ / "usr" / "share" / "plumaro";
  scope_->replace(s);
  // Both archives are available, so the empty download list below reflects a decision and not a
  // lack of releases.
  publish("Plumaro.zip", release());
  publish("plumaro_update_module.zip", {{"plumaro_update_module", "new module", 0755}});
  fake_module();

  // Elsewhere a missing explorer of the same version is fetched again. Here explorer 6 equals the
  // installed 6 and the packaged one serves, so the user's folder must stay absent.
  versions(5.02, 4, 6, 3);  // a new program and update module; the explorer is the shipped one
  ::testing::internal::CaptureStderr();
  const UpdateOutcome r = auto_update(5.01, 4, 6, 2);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.kind, UpdateOutcome::by_package_manager);
  EXPECT_TRUE(r.ok());
  EXPECT_NE(r.message.find("package manager"), std::string::npos);
  EXPECT_NE(log.find("the package manager updates this installation"), std::string::npos) << log;
  EXPECT_TRUE(fetched().empty());
  EXPECT_FALSE(fs::exists(install_ / "update_temp_DIR"));
  EXPECT_FALSE(fs::exists(install_ / "module-ran.txt"));
  EXPECT_FALSE(fs::exists(explorer_));

  publish("plumaro_explorer.zip", {{"plumaro-explorer", "newer explorer", 0755}});
  // The program is back at 5.01, which makes the outcome current, and explorer 7 against 6 is the
  // one update due.
  versions(5.01, 4, 7, 2);
  EXPECT_EQ(auto_update(5.01, 4, 6, 2).kind, UpdateOutcome::current);
  EXPECT_EQ(read_file(explorer_ / "plumaro-explorer"), "newer explorer");
  EXPECT_EQ(read_file(programs / "plumaro-explorer"), "packaged explorer");
  EXPECT_EQ(read_file(programs / "plumaro"), "packaged program");
}

}  // namespace
}  // namespace plumaro::service
