#include "zel/format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "zel/list.h"

namespace zel {
namespace {

using namespace std::chrono_literals;

struct Named {
  int Code = 0;
  std::string String() const { return "named-" + std::to_string(Code); }
};

enum class Tag : uint32_t { kA = 10001, kB = 10002 };
std::string_view String(Tag t) { return t == Tag::kA ? "A" : "B"; }

struct Case {
  std::string got, want;
};

void ExpectAll(std::initializer_list<Case> cases) {
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, VerbsFlagsAndWidths) {
  ExpectAll({
      {Format("%d|%x|%X|%02d|%5d|%-4d|", 42, 255, 255, 7, 3, 1), "42|ff|FF|07|    3|1   |"},
      {Format("%s %q %v", "a", "b\"c", std::string("d")), "a \"b\\\"c\" d"},
      {Format("%t %v", true, false), "true false"},
      {Format("%.2f %v %v", 3.14159, 0.5, 2.0), "3.14 0.5 2"},
      {Format("%c", 65), "A"},
      {Format("100%%"), "100%"},
      {Format("%d %d", 1), "1 %!d(MISSING)"},
      {Format("%d", "x"), "%!d(string=x)"},
  });
}

TEST(Format, Integers) {
  ExpectAll({
      {Format("%x %#x %o %#o %b", -255, 255, 8, 8, 5), "-ff 0xff 10 010 101"},
      {Format("%+d % d %+v", 5, 5, 5), "+5  5 5"},
      {Format("%08.3d|%.0d|%-05d|", 5, 0, 3), "     005||3    |"},
      {Format("%U %#U %q %c", 0x1F600, 'A', 65, 0x4E2D), "U+1F600 U+0041 'A' 'A' \xe4\xb8\xad"},
      {Format("%v %#v %#v", uint8_t{255}, uint8_t{255}, int8_t{-1}), "255 0xff -1"},
      {Format("%d", std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Format("%s %t", int64_t{5}, 7), "%!s(int=5) %!t(int32=7)"},  // C++ int is 32 bits
  });
}

TEST(Format, FloatsAsGoPrintsThem) {
  ExpectAll({
      {Format("%v %v %v %v", 1e6, 1e-5, 123456.0, 1234567.0), "1e+06 1e-05 123456 1.234567e+06"},
      {Format("%v %v %v %v", 0.0001, 100.0, -0.0, 1e21), "0.0001 100 -0 1e+21"},
      {Format("%v %v", 0.1f, 16777216.0f), "0.1 1.6777216e+07"},
      {Format("%v %v %v", std::nan(""), HUGE_VAL, -HUGE_VAL), "NaN +Inf -Inf"},
      {Format("%6.2f|%-8.3f|%08.3f", 3.14159, 3.14159, -3.14159), "  3.14|3.142   |-003.142"},
      {Format("%+.1e %e %G %.3g %g", 12345.0, 1.0, 1e-10, 1234.5, 0.000001),
       "+1.2e+04 1.000000e+00 1E-10 1.23e+03 1e-06"},
      {Format("%5.1v|%+v|%d", 3.14159, 2.5, 1.5), "    3|2.5|%!d(float64=1.5)"},
  });
}

TEST(Format, Texts) {
  ExpectAll({
      {Format("%5s|%-5s|%.2s|%05s", "ab", "ab", "abc", "ab"), "   ab|ab   |ab|000ab"},
      {Format("%q %+q %#q", "a\nb\x01", "\xe4\xb8\xad", "ab"), "\"a\\nb\\x01\" \"\\u4e2d\" `ab`"},
      {Format("%x % x %#x %X", "hi", "hi", "hi", "hi"), "6869 68 69 0x6869 6869"},
      {Format("%3s|", "\xe4\xb8\xad"), "  \xe4\xb8\xad|"},  // widths count runes
      {Format("%#v", "a\"b"), "\"a\\\"b\""},
      {Format("%q", "bad\xff"), "\"bad\\xff\""},
      {Format("%v %s", Named{3}, Named{4}), "named-3 named-4"},
      {Format("%v %s %d %#v", Tag::kA, Tag::kB, Tag::kB, Tag::kA), "A B 10002 0x2711"},
  });
}

TEST(Format, ListsMapsOptionalsAndBytes) {
  const List<std::string> texts{"a", "b"};
  const List<int64_t> null_list;
  const std::map<std::string, int64_t> m{{"b", 2}, {"a", 1}};
  ExpectAll({
      {Format("%v %q %#v", texts, texts, texts), "[a b] [\"a\" \"b\"] []string{\"a\", \"b\"}"},
      {Format("%v %#v %d", null_list, null_list, List<int>{10, 11}), "[] []int(nil) [10 11]"},
      {Format("%x", List<int>{10, 11}), "[a b]"},
      {Format("%v %#v", m, m), "map[a:1 b:2] map[string]int{\"a\":1, \"b\":2}"},
      {Format("%v", std::map<int, std::string>{{2, "x"}, {1, "y"}}), "map[1:y 2:x]"},
      {Format("%v %d %v %#v", std::optional<int32_t>(), std::optional<int32_t>(),
              std::optional<int32_t>(5), std::optional<int32_t>()),
       "<nil> %!d(<nil>) 5 (*int32)(nil)"},
      {Format("%v %s %x %q", Bytes{1, 2, 3}, ToBytes("hi"), ToBytes("hi"), ToBytes("hi")),
       "[1 2 3] hi 6869 \"hi\""},
      {Format("%#v %#v %v", Bytes{1, 2}, Bytes(), Bytes()), "[]byte{0x1, 0x2} []byte(nil) []"},
      {Format("%v", std::array<uint8_t, 3>{1, 2, 3}), "[1 2 3]"},
      {Format("%v %v", std::vector<double>{0.5, 1e6}, std::vector<bool>{true}), "[0.5 1e+06] [true]"},
  });
}

TEST(Format, ErrorsAndNil) {
  ExpectAll({
      {Format("%v|%s|%q", Error(), Error("x"), Error("x")), "<nil>|x|\"x\""},
      {Format("%v %d", nullptr, nullptr), "<nil> %!d(<nil>)"},
  });
}

TEST(Format, DurationsAsGoPrintsThem) {
  ExpectAll({
      {Format("%v %v %v %v", 1500us, 2003ms, 90s, std::chrono::nanoseconds(0)), "1.5ms 2.003s 1m30s 0s"},
      {Format("%v %v %v %v", 1ns, 1500ns, 3h, -1500ms), "1ns 1.5\xc2\xb5s 3h0m0s -1.5s"},
      {Format("%s %d %8v|", 100ms, 1500us, 1s), "100ms 1500000       1s|"},
      {Format("%v", std::chrono::milliseconds(3723004)), "1h2m3.004s"},
  });
}

TEST(Format, MistakesAndTypeNames) {
  ExpectAll({
      {Format("%d", 1, "x", 2.5), "1%!(EXTRA string=x, float64=2.5)"},
      {Format("x", nullptr), "x%!(EXTRA <nil>)"},
      {Format("abc%"), "abc%!(NOVERB)"},
      {Format("%z", int64_t{1}), "%!z(int=1)"},
      {Format("%*d|%-*d|%.*f", 5, 42, 3, 1, 2, 3.14159), "   42|1  |3.14"},
      {Format("%*d", "x", 1), "%!(BADWIDTH)1"},
      {Format("%T %T %T %T %T", int64_t{1}, std::string(), 1.5, true, 1.5f),
       "int string float64 bool float32"},
      {Format("%T %T %T %T", List<int32_t>(), Bytes(), std::optional<int32_t>(),
              std::map<std::string, int64_t>()),
       "[]int32 []uint8 *int32 map[string]int"},
      {Format("%T %T %T", 1s, Error("x"), std::array<uint8_t, 6>()),
       "time.Duration *errors.errorString [6]uint8"},
      {Format("%8T|", uint16_t{1}), "  uint16|"},
  });
}

TEST(Format, ErrorfWrapsWithW) {
  const Error base("not found");
  const Error wrapped = Errorf("read tag %d: %w", 10010, base);
  EXPECT_EQ(wrapped.Text(), "read tag 10010: not found");
  EXPECT_TRUE(wrapped.Is(base));
  EXPECT_FALSE(Errorf("%v", base).Is(base));
  EXPECT_FALSE(Error("not found").Is(base));
  EXPECT_EQ(Errorf("a %w b %w", Error(), "x").Text(), "a %!w(<nil>) b %!w(string=x)");
  EXPECT_EQ(Format("%w", base), "not found");
}

}  // namespace
}  // namespace zel
