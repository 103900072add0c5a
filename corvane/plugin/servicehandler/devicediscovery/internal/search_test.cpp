#include "corvane/plugin/servicehandler/devicediscovery/internal/search.h"

#include <gtest/gtest.h>

namespace corvane::servicehandler::devicediscovery::internal {
namespace {

std::string Answer(const std::string& json) { return std::string(AnswerHeadSize, 'h') + json; }

TEST(Search, FrameIs55BytesWithTheSearchCommand) {
  auto f = SearchFrame();
  ASSERT_TRUE(f.ok()) << f.error().Text();
  ASSERT_EQ(f->size(), 55u);
  EXPECT_EQ(f->substr(0, 4), "ZEPH");
  EXPECT_EQ(f->substr(32, 4), std::string("\x01\x00\x01\x00", 4));  // command code, little-endian
  EXPECT_EQ(f->substr(36, 4), std::string("\x00\x00\x0f\x00", 4));  // error code 0, length 15
  EXPECT_EQ(f->substr(40), "{searchInfo:[]}");
  auto g = SearchFrame();
  ASSERT_TRUE(g.ok());
  EXPECT_NE(f->substr(22, 4), g->substr(22, 4));  // the next sequence number each time
}

TEST(Search, AnswerIntake) {
  struct Case {
    const char* name;
    std::string datagram;
    std::string sender;
    bool taken;
    std::string wantIP, wantModelName, wantDrop;
  } cases[] = {
      {"39 bytes", std::string(39, 'x'), "10.0.0.5", false, "", "", "short answer"},
      {"exactly the head", std::string(40, 'x'), "10.0.0.5", false, "", "", "json Unmarshal failed"},
      {"sender's address wins", Answer(R"({"SN":"A1","ip":"1.2.3.4","modelId":4097,"modelName":"own"})"),
       "10.0.0.5", true, "10.0.0.5", "own", ""},
      {"model table", Answer(R"({"SN":"A2","modelId":28944,"modelName":"whatever"})"), "10.0.0.6", true,
       "10.0.0.6", "T82", ""},
      {"no serial number", Answer(R"({"modelId":4097})"), "10.0.0.5", false, "", "", "SN is null"},
      {"virtual from loopback", Answer(R"({"SN":"virtual-1"})"), "127.0.0.1", true, "127.0.0.1", "", ""},
      {"virtual from elsewhere", Answer(R"({"SN":"virtual-1"})"), "127.0.0.9", false, "", "",
       "for virtual device sn:virtual-1, ip:127.0.0.9"},
      {"cut at 1024 bytes", Answer(R"({"SN":"A3","deviceName":")" + std::string(1100, 'n') + "\"}"), "10.0.0.5",
       false, "", "", "json Unmarshal failed"},
  };
  for (const auto& tc : cases) {
    Intake in = TakeAnswer(tc.datagram, tc.sender);
    ASSERT_EQ(in.device.has_value(), tc.taken) << tc.name << ": " << in.dropped.text;
    if (tc.taken) {
      EXPECT_EQ(in.device->IP, tc.wantIP) << tc.name;
      EXPECT_EQ(in.device->ModelName, tc.wantModelName) << tc.name;
    } else {
      EXPECT_NE(in.dropped.text.find(tc.wantDrop), std::string::npos) << tc.name << ": " << in.dropped.text;
    }
  }
}

}  // namespace
}  // namespace corvane::servicehandler::devicediscovery::internal
