// JSON placed in a page's script block: markup characters and the two line separators become
// escapes wherever they stand, everything else passes unchanged.
#include "app/product_pages.h"

#include <gtest/gtest.h>

namespace plumaro::app::products {
namespace {

TEST(ScriptJson, EscapesMarkupAndLineSeparatorsAnywhere) {
  const struct Case {
    const char* text;
    const char* json;
  } cases[] = {
      {"</script><b>&", R"("\u003c/script\u003e\u003cb\u003e\u0026")"},
      {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"\u2028", R"("\u2028")"},
      {"end\u2029", R"("end\u2029")"},
      // Other characters with the same first bytes stay as they are.
      {"\u2026 \u2014", "\"\u2026 \u2014\""},
      {"상품", "\"상품\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(script_json(nlohmann::ordered_json(c.text)), c.json) << c.text;
}

}  // namespace
}  // namespace plumaro::app::products
