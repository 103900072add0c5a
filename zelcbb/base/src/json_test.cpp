#include "zel/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace zel::json {
namespace {

TEST(JsonWrite, EscapesTextsAsTheSystemDoes) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t\x01\x1f\b\f", R"("\n\r\t\u0001\u001f\u0008\u000c")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"bad\xff\xfez", R"("bad\ufffd\ufffdz")"},
      {"\xe4\xb8\xad/\x7f", "\"\xe4\xb8\xad/\x7f\""},
      {std::string_view("\0", 1), R"("\u0000")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Marshal(std::string(c.in)), c.out) << c.in;
}

TEST(JsonWrite, FloatsAsShortestText) {
  const struct {
    double v;
    std::string_view out;
  } doubles[] = {{0.5, "0.5"},        {100, "100"},          {1e21, "1e+21"},
                 {1e20, "100000000000000000000"}, {1e-7, "1e-7"}, {1e-6, "0.000001"},
                 {-2.5e-10, "-2.5e-10"}, {0, "0"},          {123456789.125, "123456789.125"},
                 {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& c : doubles) EXPECT_EQ(Marshal(c.v), c.out) << c.v;
  EXPECT_EQ(Marshal(0.1f), "0.1");
  EXPECT_EQ(Marshal(3.4e38f), "3.4e+38");
  EXPECT_EQ(Marshal(std::nan("")), "null");
  Result<std::string> r = TryMarshal(std::numeric_limits<double>::infinity());
  EXPECT_EQ(r.error().Text(), "json: unsupported value: +Inf");
}

TEST(JsonWrite, MapsSortedByKeyText) {
  const std::map<std::string, Value> envelope{{"message", "x"}, {"code", 500}, {"data", nullptr}};
  EXPECT_EQ(Marshal(envelope), R"({"code":500,"data":null,"message":"x"})");
  const std::map<int, int> numbers{{9, 1}, {10, 2}, {-1, 3}};
  EXPECT_EQ(Marshal(numbers), R"({"-1":3,"10":2,"9":1})");
  EXPECT_EQ(Marshal(std::map<std::string, int>{}), "{}");
  EXPECT_EQ(Marshal(Value(Object{})), "{}");
  EXPECT_EQ(Marshal(Value(Array{})), "[]");
  EXPECT_EQ(Marshal(Value()), "null");
}

TEST(JsonRead, SyntaxErrorsCarryTheSystemTexts) {
  const struct {
    std::string_view in, error;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"  ", "unexpected end of JSON input"},
      {R"({"a":1)", "unexpected end of JSON input"},
      {"abc", "invalid character 'a' looking for beginning of value"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"1 2", "invalid character '2' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')"},
      {"nul", "invalid character ' ' in literal null (expecting 'l')"},
      {"1.", "invalid character ' ' after decimal point in numeric literal"},
      {R"("\x")", "invalid character 'x' in string escape code"},
      {R"("\u12g4")", "invalid character 'g' in \\u hexadecimal character escape"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {"{'a':1}", "invalid character '\\'' looking for beginning of object key string"},
  };
  for (const auto& c : cases) {
    Result<Value> v = Parse(c.in);
    ASSERT_FALSE(v.ok()) << c.in;
    EXPECT_EQ(v.error().Text(), c.error) << c.in;
  }
}

TEST(JsonRead, DeepNestingIsRefused) {
  std::string deep(5000, '[');
  EXPECT_EQ(Parse(deep).error().Text(), "exceeded max depth");
  std::string ok = std::string(500, '[') + std::string(500, ']');
  EXPECT_TRUE(Parse(ok).ok());
}

TEST(JsonRead, ValuesKeepKindsAndOrder) {
  Result<Value> v = Parse(R"({"b":1,"a":-2,"c":18446744073709551615,"d":1.5,"e":"x","f":[null,true]})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->AsObject().begin()->key, "b");
  EXPECT_EQ((*v)["a"].kind(), Kind::Int);
  EXPECT_EQ((*v)["c"].kind(), Kind::Uint);
  EXPECT_EQ((*v)["d"].AsDouble(), 1.5);
  EXPECT_EQ((*v)["e"].AsString(), "x");
  EXPECT_TRUE((*v)["f"][0].IsNull());
  EXPECT_EQ(v->Find("zz"), nullptr);  // absent, not null
  EXPECT_EQ(Marshal(*v), R"({"b":1,"a":-2,"c":18446744073709551615,"d":1.5,"e":"x","f":[null,true]})");
  EXPECT_EQ(Format("%v", *v), "map[a:-2 b:1 c:18446744073709551615 d:1.5 e:x f:[<nil> true]]");
}

TEST(JsonRead, NumbersReadExactly) {
  // Long mantissas round correctly, so a written float reads back the same.
  EXPECT_EQ(Marshal(*Parse("18546744046744073709551613")), "1.8546744046744074e+25");
  EXPECT_EQ(Marshal(*Parse("[1E2,-0,-0.0,1e-400]")), "[100,-0,-0,0]");
  EXPECT_EQ(Parse("1e400").error().Text(),
            "json: cannot unmarshal number 1e400 into Go value of type float64");
  int64_t n = 5;
  EXPECT_FALSE(Unmarshal("-0", n));
  EXPECT_EQ(n, 0);
}

TEST(JsonRead, StringsAreRepairedLikeTheSystemDoes) {
  // Invalid UTF-8 and unpaired surrogates become U+FFFD.
  EXPECT_EQ(Parse("\"a\xffz\"")->AsString(), "a\xef\xbf\xbdz");
  EXPECT_EQ(Parse(R"("\ud800x")")->AsString(), "\xef\xbf\xbdx");
  EXPECT_EQ(Parse(R"("\ud83d\ude00")")->AsString(), "\xf0\x9f\x98\x80");
  EXPECT_EQ(Parse(R"("\u003c\/")")->AsString(), "</");
}

TEST(JsonRead, TopLevelValues) {
  int n = 7;
  EXPECT_FALSE(Unmarshal("null", n));
  EXPECT_EQ(n, 7);
  EXPECT_EQ(Unmarshal(R"("x")", n).Text(), "json: cannot unmarshal string into Go value of type int32");
  List<int64_t> list;
  EXPECT_FALSE(Unmarshal("[1,2]", list));
  EXPECT_EQ(list, (List<int64_t>{1, 2}));
  std::optional<std::string> opt;
  EXPECT_FALSE(Unmarshal(R"("s")", opt));
  EXPECT_EQ(opt, "s");
  Bytes b;
  EXPECT_FALSE(Unmarshal(R"("AAEC")", b));
  EXPECT_EQ(b, (Bytes{0, 1, 2}));
  EXPECT_FALSE(Unmarshal("[3,4]", b));  // arrays of numbers also fill byte strings
  EXPECT_EQ(b, (Bytes{3, 4}));
}

TEST(JsonWrite, ByteVectorsRawMessagesAndErrors) {
  EXPECT_EQ(Marshal(std::vector<uint8_t>{1, 2}), R"("AQI=")");
  EXPECT_EQ(Marshal(std::vector<uint8_t>{}), R"("")");
  EXPECT_EQ(Marshal(std::vector<int>{}), "[]");
  EXPECT_EQ(Marshal(RawMessage{R"({"a":1})"}), R"({"a":1})");
  EXPECT_EQ(Marshal(RawMessage{}), "null");
  RawMessage raw;
  EXPECT_FALSE(Unmarshal(R"( [1, "x"] )", raw));
  EXPECT_EQ(raw.text, R"([1,"x"])");
  EXPECT_EQ(Marshal(Error("x")), "{}");
  EXPECT_EQ(Marshal(Error()), "null");
  EXPECT_EQ(Format("%s|%v", static_cast<const char*>(nullptr), Object{{"b", 1}, {"a", 2}}),
            "<nil>|map[a:2 b:1]");
}

TEST(JsonValue, EqualityAcrossNumberKinds) {
  EXPECT_EQ(Value(1), Value(1u));
  EXPECT_EQ(Value(1), Value(1.0));
  EXPECT_NE(Value(1), Value(1.5));
  EXPECT_NE(Value(-1), Value(std::numeric_limits<uint64_t>::max()));
  EXPECT_NE(Value(), Value(Object{}));
  EXPECT_EQ(Value(Object{{"a", 1}, {"b", 2}}), Value(Object{{"b", 2}, {"a", 1}}));
}

}  // namespace
}  // namespace zel::json
