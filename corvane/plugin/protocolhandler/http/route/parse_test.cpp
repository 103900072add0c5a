#include "corvane/plugin/protocolhandler/http/route/parse.h"

#include <gtest/gtest.h>

namespace corvane::protocolhandler::http::route {
namespace {

struct Inner {
  int64_t Page = 0;
  static constexpr auto Fields() { return std::tuple{zel::Field("Page", &Inner::Page, "page")}; }
};

struct Rec {
  bool On = false;
  double Ratio = 0;
  std::vector<int64_t> IDs;
  zel::List<std::string> Names;
  Inner In;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("On", &Rec::On, "on"), zel::Field("Ratio", &Rec::Ratio, "ratio"),
                      zel::Field("IDs", &Rec::IDs, "ids"),
                      zel::Field("Names", &Rec::Names, "names"), zel::Embed("Inner", &Rec::In)};
  }
};

TEST(ParseTest, ContentTypesPickTheParser) {
  EXPECT_EQ(KindOf("application/json"), BodyKind::JSON);
  EXPECT_EQ(KindOf("APPLICATION/JSON;charset=utf-8"), BodyKind::JSON);
  EXPECT_EQ(KindOf("multipart/form-data; boundary=x"), BodyKind::Form);
  EXPECT_EQ(KindOf("application/x-www-form-urlencoded"), BodyKind::Form);
  EXPECT_EQ(KindOf("text/xml"), BodyKind::XML);
  EXPECT_EQ(KindOf("application/xml"), BodyKind::XML);
  EXPECT_EQ(KindOf(""), BodyKind::Unsupported);
  EXPECT_EQ(KindOf("text/plain"), BodyKind::Unsupported);
}

TEST(ParseTest, TextsFillScalarsListsAndEmbeddedFields) {
  Rec r;
  ASSERT_FALSE(FillFromTexts(
      {{"on", "true"}, {"ratio", "0.5"}, {"ids", "1"}, {"IDS", "2"}, {"names", "a"}, {"page", "3"}},
      r));
  EXPECT_TRUE(r.On);
  EXPECT_EQ(r.Ratio, 0.5);
  EXPECT_EQ(r.IDs, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(r.Names, (zel::List<std::string>{"a"}));
  EXPECT_EQ(r.In.Page, 3);

  Rec exact;
  ASSERT_FALSE(FillFromTexts({{"PAGE", "3"}}, exact, true));
  EXPECT_EQ(exact.In.Page, 0);

  for (const char* bad : {"yes", "2"}) {
    Rec b;
    EXPECT_EQ(FillFromTexts({{"on", bad}}, b).Text(), "schema: error converting value for \"on\"");
  }
  Rec b;
  EXPECT_EQ(FillFromTexts({{"ids", "1"}, {"ids", "z"}}, b).Text(),
            "schema: error converting value for \"ids\"");
}

TEST(ParseTest, XMLFieldsAreAttributesAndChildren) {
  auto f = XMLFields("<r a=\"1\"><b>x</b><c/></r>");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(*f, (FieldTexts{{"a", "1"}, {"b", "x"}, {"c", ""}}));
  EXPECT_EQ(XMLFields("").error().Text().rfind("failed to unmarshal: ", 0), 0u);
}

}  // namespace
}  // namespace corvane::protocolhandler::http::route
