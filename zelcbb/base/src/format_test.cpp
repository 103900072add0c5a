#include "zel/format.h"

#include <gtest/gtest.h>

namespace zel {
namespace {

TEST(Format, VerbsFlagsAndWidths) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {Format("%d|%x|%X|%02d|%5d|%-4d|", 42, 255, 255, 7, 3, 1), "42|ff|FF|07|    3|1   |"},
      {Format("%s %q %v", "a", "b\"c", std::string("d")), "a \"b\\\"c\" d"},
      {Format("%t %v", true, false), "true false"},
      {Format("%.2f %v %v", 3.14159, 0.5, 2.0), "3.14 0.5 2"},
      {Format("%c", 65), "A"},
      {Format("100%%"), "100%"},
      {Format("%d %d", 1), "1 %!d(MISSING)"},
      {Format("%d", "x"), "%!d(string=x)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, ErrorfWrapsWithW) {
  const Error base("not found");
  const Error wrapped = Errorf("read tag %d: %w", 10010, base);
  EXPECT_EQ(wrapped.Text(), "read tag 10010: not found");
  EXPECT_TRUE(wrapped.Is(base));
  EXPECT_FALSE(Errorf("%v", base).Is(base));
  EXPECT_FALSE(Error("not found").Is(base));
}

}  // namespace
}  // namespace zel
