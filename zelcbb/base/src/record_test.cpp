// Records declared the way the record packages declare them, through
// formatting and JSON.
#include "zel/record.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "testing/sample_records.h"
#include "zel/json.h"

namespace conflicts {

struct Inner {
  int64_t A = 0;
  int64_t B = 0;
  bool operator==(const Inner&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("A", &Inner::A, "a"), zel::Field("B", &Inner::B, "b")};
  }
};

struct Other {
  int64_t B = 0;
  int64_t C = 0;
  bool operator==(const Other&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("B", &Other::B, "b"), zel::Field("C", &Other::C)};
  }
};

// "a" is shadowed by the outer field; "b" is claimed by two embedded records
// at the same depth and so belongs to neither; "C" has no key of its own.
struct Outer {
  std::string A;
  Inner In;
  Other Out;
  bool operator==(const Outer&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("A", &Outer::A, "a"), zel::Embed("Inner", &Outer::In),
                      zel::Embed("Other", &Outer::Out)};
  }
};

struct WithOptional {
  int64_t X = 0;
  std::optional<Inner> Maybe;
  bool operator==(const WithOptional&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("X", &WithOptional::X, "x"),
                      zel::Embed("Inner", &WithOptional::Maybe)};
  }
};

struct Tagged {
  int64_t Code = 0;
  std::string String() const { return "tag-" + std::to_string(Code); }
  static constexpr auto Fields() { return std::tuple{zel::Field("Code", &Tagged::Code, "code")}; }
};

// A type of its own with a custom JSON form: a code written as "0x" text.
struct Code {
  uint32_t V = 0;
  bool operator==(const Code&) const = default;
};

struct WithCode {
  Code C;
  bool operator==(const WithCode&) const = default;
  static constexpr auto Fields() { return std::tuple{zel::Field("C", &WithCode::C, "c")}; }
};

}  // namespace conflicts

template <>
struct zel::json::Codec<conflicts::Code> {
  static void Write(Writer& w, const conflicts::Code& c) { w.String(zel::Format("%#x", c.V)); }
  static bool IsEmpty(const conflicts::Code& c) { return c.V == 0; }
  static void Read(Decoder& d, const Value& v, conflicts::Code& out) {
    if (!v.IsString() || !v.AsString().starts_with("0x")) return d.Mismatch(v, "model.Code");
    out.V = static_cast<uint32_t>(std::stoul(v.AsString().substr(2), nullptr, 16));
  }
};

template <>
struct zel::Formatter<conflicts::Code> {
  static void Append(std::string& out, const conflicts::Code& c, const FormatSpec& spec) {
    Formatter<uint32_t>::Append(out, c.V, spec);
  }
};

namespace zel {
namespace {

using model::Light;
using model::LightItem;

Light Sample() {
  Light l;
  l.Index = 1;
  l.Name = "abc";
  l.Items = {{255, "red"}};
  l.Data = ToBytes("hi");
  l.Level = 3;
  l.Common = {7, "k"};
  return l;
}

TEST(Record, PrintsGoForms) {
  const Light l = Sample();
  EXPECT_EQ(Format("%v", l), "{1 abc [{255 red}] [104 105] 3 {7 k}}");
  EXPECT_EQ(Format("%+v", l),
            "{Index:1 Name:abc Items:[{R:255 Name:red}] Data:[104 105] Level:3 Common:{ID:7 Kind:k}}");
  EXPECT_EQ(Format("%#v", Light{}),
            "model.Light{Index:0, Name:\"\", Items:[]model.LightItem(nil), Data:[]uint8(nil), "
            "Level:(*int32)(nil), Common:model.Base{ID:0, Kind:\"\"}}");
  EXPECT_EQ(Format("%v", Light{}), "{0  [] [] <nil> {0 }}");
  EXPECT_EQ(Format("%T %T", l, l.Items), "model.Light []model.LightItem");
}

TEST(Record, WritesJsonInFieldOrderWithEmbeddedMembersFlattened) {
  EXPECT_EQ(json::Marshal(Sample()),
            R"({"index":1,"name":"abc","items":[{"r":255,"name":"red"}],"data":"aGk=",)"
            R"("level":3,"id":7,"kind":"k"})");
  // Never-filled list and byte string are null; omitempty drops the name.
  EXPECT_EQ(json::Marshal(Light{}),
            R"({"index":0,"items":null,"data":null,"level":null,"id":0,"kind":""})");
  Light empty;
  empty.Items = List<LightItem>::Empty();
  empty.Data = Bytes::Empty();
  EXPECT_EQ(json::Marshal(empty),
            R"({"index":0,"items":[],"data":"","level":null,"id":0,"kind":""})");
}

TEST(Record, RoundTrips) {
  const Light l = Sample();
  Light back;
  ASSERT_FALSE(json::Unmarshal(json::Marshal(l), back));
  EXPECT_EQ(back, l);
  Light copy = back;
  copy.Items[0].Name = "blue";
  EXPECT_EQ(back.Items[0].Name, "red");  // deep copy
}

TEST(Record, ReadsKeysCaseInsensitivelyAndIgnoresUnknownOnes) {
  Light l;
  l.Name = "kept";
  ASSERT_FALSE(json::Unmarshal(R"({"INDEX":5,"Level":9,"ID":2,"unknown":{"x":[1]}})", l));
  EXPECT_EQ(l.Index, 5);
  EXPECT_EQ(l.Name, "kept");
  EXPECT_EQ(l.Level, 9);
  EXPECT_EQ(l.Common.ID, 2);
  EXPECT_TRUE(l.Items.IsNull());
}

TEST(Record, NullEmptiesListsAndOptionals) {
  Light l = Sample();
  ASSERT_FALSE(json::Unmarshal(R"({"items":null,"data":null,"level":null,"index":null})", l));
  EXPECT_TRUE(l.Items.IsNull());
  EXPECT_TRUE(l.Data.IsNull());
  EXPECT_FALSE(l.Level.has_value());
  EXPECT_EQ(l.Index, 1);  // null leaves plain values alone
  ASSERT_FALSE(json::Unmarshal(R"({"items":[]})", l));
  EXPECT_FALSE(l.Items.IsNull());
  EXPECT_EQ(json::Marshal(l.Items), "[]");
}

TEST(Record, TypeMismatchesNameTheField) {
  const struct {
    std::string_view json, error;
  } cases[] = {
      {R"({"index":"x"})",
       "json: cannot unmarshal string into Go struct field Light.index of type int"},
      {R"({"index":1.5})",
       "json: cannot unmarshal number 1.5 into Go struct field Light.index of type int"},
      {R"({"items":[{"r":"x"}]})",
       "json: cannot unmarshal string into Go struct field LightItem.items.r of type int32"},
      {R"({"items":[{"r":3000000000}]})",
       "json: cannot unmarshal number 3000000000 into Go struct field LightItem.items.r of type "
       "int32"},
      {R"({"items":{}})",
       "json: cannot unmarshal object into Go struct field Light.items of type "
       "[]model.LightItem"},
      {R"({"id":true})", "json: cannot unmarshal bool into Go struct field Light.id of type int"},
      {R"({"data":"!!"})", "illegal base64 data at input byte 0"},
      {R"([1])", "json: cannot unmarshal array into Go value of type model.Light"},
  };
  for (const auto& c : cases) {
    Light l;
    Error e = json::Unmarshal(c.json, l);
    EXPECT_EQ(e.Text(), c.error) << c.json;
  }
  // The fields after a mismatch are still read.
  Light l;
  EXPECT_TRUE(json::Unmarshal(R"({"index":"x","name":"after"})", l));
  EXPECT_EQ(l.Name, "after");
}

TEST(Record, KindsOfFields) {
  model::Kinds k;
  k.U8 = 200;
  k.I32 = -5;
  k.U64 = 18446744073709551615ull;
  k.F64 = 0.5;
  k.F32 = 0.1f;
  k.On = true;
  k.M = model::Mode::On;
  k.Mac = {1, 2, 3};
  k.ByName = {{"b", 2}, {"a", 1}};
  k.ByNumber = {{10, "ten"}, {9, "nine"}};
  k.Any = json::Object{{"z", 1}, {"a", json::Array{true, nullptr}}};
  k.Texts = {"x<y"};
  k.Secret = "s";
  k.NoTag = "n";
  k.Wait = std::chrono::microseconds(1500);
  const std::string text = json::Marshal(k);
  EXPECT_EQ(text,
            R"({"u8":200,"i32":-5,"u64":18446744073709551615,"f64":0.5,"f32":0.1,"on":true,"m":1,)"
            R"("mac":[1,2,3],"byName":{"a":1,"b":2},"byNumber":{"10":"ten","9":"nine"},)"
            R"("any":{"z":1,"a":[true,null]},"texts":["x\u003cy"],"NoTag":"n","wait":1500000})");
  model::Kinds back;
  ASSERT_FALSE(json::Unmarshal(text, back));
  k.Secret.clear();
  k.Any = json::Object{{"a", json::Array{true, nullptr}}, {"z", 1}};
  EXPECT_EQ(back, k);
  // A decoded object is held with sorted keys.
  EXPECT_EQ(json::Marshal(back.Any), R"({"a":[true,null],"z":1})");

  model::Kinds bad;
  EXPECT_EQ(json::Unmarshal(R"({"u8":256})", bad).Text(),
            "json: cannot unmarshal number 256 into Go struct field Kinds.u8 of type uint8");
  EXPECT_EQ(json::Unmarshal(R"({"m":"on"})", bad).Text(),
            "json: cannot unmarshal string into Go struct field Kinds.m of type model.Mode");
  EXPECT_EQ(json::Unmarshal(R"({"byNumber":{"x":"y"}})", bad).Text(),
            "json: cannot unmarshal number x into Go struct field Kinds.byNumber of type int32");
  EXPECT_EQ(json::Unmarshal(R"({"mac":"AQID"})", bad).Text(),
            "json: cannot unmarshal string into Go struct field Kinds.mac of type [3]uint8");
  ASSERT_FALSE(json::Unmarshal(R"({"mac":[9]})", bad));
  EXPECT_EQ(bad.Mac, (std::array<uint8_t, 3>{9, 0, 0}));
}

TEST(Record, EmbeddedFieldsFollowTheShallowestKey) {
  conflicts::Outer o;
  o.A = "outer";
  o.In = {1, 2};
  o.Out = {3, 4};
  EXPECT_EQ(json::Marshal(o), R"({"a":"outer","C":4})");
  conflicts::Outer in;
  ASSERT_FALSE(json::Unmarshal(R"({"a":"x","b":9,"c":5})", in));
  EXPECT_EQ(in.A, "x");
  EXPECT_EQ(in.In, conflicts::Inner{});
  EXPECT_EQ(in.Out.C, 5);  // "c" matches "C" without regard to case
}

TEST(Record, EmbeddedOptionalRecord) {
  conflicts::WithOptional w;
  EXPECT_EQ(json::Marshal(w), R"({"x":0})");
  ASSERT_FALSE(json::Unmarshal(R"({"b":2})", w));
  ASSERT_TRUE(w.Maybe.has_value());
  EXPECT_EQ(w.Maybe->B, 2);
  EXPECT_EQ(json::Marshal(w), R"({"x":0,"a":0,"b":2})");
  EXPECT_EQ(Format("%+v", w), "{X:0 Inner:{A:0 B:2}}");
}

TEST(Record, StringMethodGivesTheText) {
  EXPECT_EQ(Format("%v|%+v|%d", conflicts::Tagged{5}, conflicts::Tagged{5}, conflicts::Tagged{5}),
            "tag-5|tag-5|{5}");
}

TEST(Record, TypesWithTheirOwnCodec) {
  const conflicts::WithCode w{{0x1F}};
  EXPECT_EQ(json::Marshal(w), R"({"c":"0x1f"})");
  conflicts::WithCode back;
  ASSERT_FALSE(json::Unmarshal(R"({"c":"0x1f"})", back));
  EXPECT_EQ(back, w);
  EXPECT_EQ(json::Unmarshal(R"({"c":5})", back).Text(),
            "json: cannot unmarshal number into Go struct field WithCode.c of type model.Code");
  EXPECT_EQ(Format("%v", w), "{31}");
}

TEST(Record, VisitsFieldTable) {
  Light l = Sample();
  std::vector<std::string> seen;
  VisitFieldsFlat(l, [&](const FieldInfo& f, auto& value) {
    seen.push_back(std::string(f.name) + "/" + std::string(f.key) + "=" + Format("%v", value));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"Index/index=1", "Name/name=abc",
                                             "Items/items=[{255 red}]", "Data/data=[104 105]",
                                             "Level/level=3", "ID/id=7", "Kind/kind=k"}));
  int embedded = 0;
  VisitFields(l, [&](const FieldInfo& f, auto&) { embedded += f.embedded; });
  EXPECT_EQ(embedded, 1);
}

}  // namespace
}  // namespace zel
