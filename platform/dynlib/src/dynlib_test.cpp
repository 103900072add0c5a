#include "platform/dynlib/dynlib.h"

#include <cmath>

#include <gtest/gtest.h>

namespace platform::dynlib {
namespace {

TEST(Dynlib, FindsTheFunctionsOfAnOpenedLibrary) {
  auto lib = Open("libm.so.6");
  ASSERT_TRUE(lib) << lib.error().Text();
  decltype(&::cos) cosine = nullptr;
  ASSERT_TRUE(Find(lib.value(), "cos", cosine));
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);

  decltype(&::cos) missing = &::cos;
  EXPECT_FALSE(Find(lib.value(), "no_such_function_here", missing));
  EXPECT_EQ(missing, nullptr);
}

TEST(Dynlib, AMissingLibraryIsNamedInTheError) {
  auto lib = Open("libno-such-library-here.so.7");
  ASSERT_FALSE(lib);
  EXPECT_NE(lib.error().Text().find("libno-such-library-here.so.7"), std::string::npos)
      << lib.error().Text();
}

}  // namespace
}  // namespace platform::dynlib
