#include "zel/xml.h"

#include <gtest/gtest.h>

TEST(EscapeXMLText, WritesTheFiveSpecialCharactersAsReferences) {
  EXPECT_EQ(zel::EscapeXMLText(""), "");
  EXPECT_EQ(zel::EscapeXMLText("plain text"), "plain text");
  EXPECT_EQ(zel::EscapeXMLText(R"(a&b<c>d"e'f)"), "a&amp;b&lt;c&gt;d&#34;e&#39;f");
  EXPECT_EQ(zel::EscapeXMLText("&amp;"), "&amp;amp;");
}
