// `plumaroctl backup` and `restore` on an installation: back up, change, restore, the list, a
// refusal while the program runs, and the damaged store named by every other command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "cli/testing/installation.h"
#include "common/settings.h"
#include "store/backup.h"

namespace plumaro::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

class BackupCommands : public ::testing::Test {
 protected:
  void SetUp() override { plumaro::testing::write_file(dir_ / "plumaro.toml", ""); }
  plumaro::testing::TempDir dir_;
};

TEST_F(BackupCommands, BackUpChangeRestoreAndTheDamagedStore) {
  Installation inst(dir_ / "plumaro.toml");
  ASSERT_EQ(inst.plumaroctl("init").code, 0);
  EXPECT_THAT(inst.plumaroctl("restore --list").output, HasSubstr("no backup in"));

  auto b = inst.plumaroctl("backup");
  ASSERT_EQ(b.code, 0) << b.output;
  const std::string when = b.lines["backup"];
  EXPECT_THAT(when, MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{6}"));
  EXPECT_THAT(b.output, HasSubstr("backed up db.db\nbacked up seldb.db\n"));
  const std::string before = inst.dump();

  {
    SQLite::Database db(inst.db().string(), SQLite::OPEN_READWRITE);
    db.exec("DELETE FROM df");
  }
  ASSERT_NE(inst.dump(), before);
  EXPECT_THAT(inst.plumaroctl("restore --list").output, HasSubstr(when + " db.db seldb.db"));

  // Refused while another process of the installation has the stores in use.
  InstallSettings s = load_settings(dir_ / "plumaro.toml", inst.db().parent_path().parent_path());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t user = fork();
  ASSERT_GE(user, 0);
  if (user == 0) {
    close(ready[0]);
    store::hold_stores_in_use(s);
    (void)!write(ready[1], "r", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  auto refused = inst.plumaroctl("restore " + when);
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.output, HasSubstr("Plumaro is running"));
  kill(user, SIGKILL);
  waitpid(user, nullptr, 0);

  auto restored = inst.plumaroctl("restore " + when);
  ASSERT_EQ(restored.code, 0) << restored.output;
  EXPECT_EQ(inst.dump(), before);
  EXPECT_THAT(restored.output, HasSubstr("db.db: the replaced file is kept as"));

  // A damaged store: every command that opens it names it and offers the backup.
  std::ofstream(inst.db(), std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
  auto damaged = inst.plumaroctl("recompute --account seller1");
  EXPECT_EQ(damaged.code, 1);
  EXPECT_THAT(damaged.output, HasSubstr("db.db (" + inst.db().string() + ") is damaged"));
  EXPECT_THAT(damaged.output, HasSubstr("plumaroctl restore " + when));
  ASSERT_EQ(inst.plumaroctl("restore " + when).code, 0);
  EXPECT_EQ(inst.dump(), before);
  EXPECT_EQ(inst.plumaroctl("recompute --account seller1").code, 0);
}

}  // namespace
}  // namespace plumaro::cli
