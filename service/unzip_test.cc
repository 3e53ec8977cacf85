#include "service/unzip.h"

#include <gtest/gtest.h>

#include "common/testing/testing.h"
#include "service/testzip.h"

namespace plumaro::service {
namespace {
namespace fs = std::filesystem;
using testing::make_zip;
using testing::ZipEntry;

TEST(Unzip, ExtractsTreeWithModesAndReplacesFiles) {
  plumaro::testing::TempDir d;
  plumaro::testing::write_file(d / "out" / "plumaro", "old program");
  plumaro::testing::write_file(d / "out" / "keep.txt", "not in the release");
  make_zip(d / "r.zip", {{"templates/", ""},
                         {"templates/a.html", "<p>"},
                         {"plumaro", "new program", 0755},
                         {"static/img/x.png", std::string(200000, 'x')}});
  extract_zip(d / "r.zip", d / "out");
  EXPECT_EQ(plumaro::testing::read_file(d / "out" / "plumaro"), "new program");
  EXPECT_EQ(fs::status(d / "out" / "plumaro").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  EXPECT_EQ(plumaro::testing::read_file(d / "out" / "templates" / "a.html"), "<p>");
  EXPECT_EQ(fs::file_size(d / "out" / "static" / "img" / "x.png"), 200000u);
  EXPECT_EQ(plumaro::testing::read_file(d / "out" / "keep.txt"), "not in the release");
}

TEST(Unzip, RefusesEntriesThatLeaveTheFolderAndWritesNothing) {
  struct Case {
    const char* why;
    ZipEntry bad;
  } cases[] = {
      {"parent folder", {"../evil", "x"}},   {"parent inside the path", {"a/../../evil", "x"}},
      {"absolute path", {"/tmp/evil", "x"}}, {"backslashes", {"..\\evil", "x"}},
      {"drive letter", {"C:/evil", "x"}},    {"symbolic link", {"link", "/etc", S_IFLNK | 0777}},
  };
  for (const auto& c : cases) {
    plumaro::testing::TempDir d;
    make_zip(d / "r.zip", {{"first.txt", "written before the bad entry?"}, c.bad});
    EXPECT_THROW(extract_zip(d / "r.zip", d / "out" / "in"), ArchiveError) << c.why;
    EXPECT_FALSE(fs::exists(d / "out")) << c.why;
    EXPECT_FALSE(fs::exists(d / "evil")) << c.why;
  }
}

TEST(Unzip, DamagedArchiveIsRefused) {
  plumaro::testing::TempDir d;
  make_zip(d / "r.zip", {{"a.txt", std::string(5000, 'a')}});
  std::string bytes = plumaro::testing::read_file(d / "r.zip");
  plumaro::testing::write_file(d / "cut.zip", bytes.substr(0, bytes.size() / 2));
  plumaro::testing::write_file(d / "text.zip", "not a zip");
  EXPECT_THROW(extract_zip(d / "cut.zip", d / "out"), ArchiveError);
  EXPECT_THROW(extract_zip(d / "text.zip", d / "out"), ArchiveError);
  EXPECT_THROW(extract_zip(d / "missing.zip", d / "out"), ArchiveError);
}

}  // namespace
}  // namespace plumaro::service
