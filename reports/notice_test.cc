// The notice the dashboard shows, against a store on disk.
#include "reports/notice.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "store/testing_store.h"

namespace plumaro::reports {
namespace {

// With today pinned to 2024-05-10, notice 11 has not started and notice 12 ended the day before,
// so their greater numbers must not win over 10.
TEST(DisplayNotice, CurrentNoticeWithTheGreatestNumber) {
  store::testing::TestStore store;
  clock::ScopedPin pin("2024-05-10 09:00:00");
  store.exec(
      "INSERT INTO notice VALUES ('9', '0', '2024-05-01', '2024-05-31', 'nine', 'c9', 0);"
      "INSERT INTO notice VALUES ('10', '1', '2024-05-01', '2024-05-31', 'ten', 'c10', 0);"
      "INSERT INTO notice VALUES ('11', '0', '2024-06-01', '2024-06-30', 'later', 'c11', 0);"
      "INSERT INTO notice VALUES ('12', '0', '2024-04-01', '2024-05-09', 'over', 'c12', 0);");
  auto shown = display_notice();
  ASSERT_TRUE(shown.ok());
  ASSERT_EQ(shown->size(), 1u);
  // Numbers, not texts: 10 comes after 9.
  EXPECT_EQ((*shown)[0]["notice_number"], "10");
  EXPECT_EQ((*shown)[0]["title"], "ten");

  // The marks build on each other: hiding 10 brings up 9, and hiding 9 as well leaves an empty
  // array, which is still a successful answer.
  ASSERT_TRUE(never_see_again("10").ok());
  shown = display_notice();
  ASSERT_EQ(shown->size(), 1u);
  EXPECT_EQ((*shown)[0]["notice_number"], "9");

  ASSERT_TRUE(never_see_again("9").ok());
  EXPECT_TRUE(display_notice()->empty());
}

}  // namespace
}  // namespace plumaro::reports
