// The media routes with a real runtime and web server on 127.0.0.1 and a
// stand-in media service that records what each command carries.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "corvane/common/protocol/model/media.h"
#include "corvane/plugin/protocolhandler/http/trellum/internal/testing/route_rig.h"
#include "corvane/plugin/protocolhandler/http/trellum/media/media.h"
#include "zel/json.h"

namespace corvane::protocolhandler::http::trellum::media {
namespace {

namespace t = corvane::protocolhandler::http::testing;
namespace testing = corvane::protocolhandler::http::trellum::testing;
namespace model = corvane::protocol::model;

using testing::Note;
using testing::Noted;
using testing::Seen;

class MediaService final : public zel::Component {
 protected:
  zel::Error OnReady() override {
    HandleCommand(1078, [](const zel::IMessage& m) {
      Seen<model::MediaServerQuery>(m);
      const auto* q = zel::AnyCast<model::MediaServerQuery>(m.GetData());
      if (q && q->MediaBase.Name == "broken") return zel::ReplyError(zel::Error("store gone"));
      model::MediaServerList l;
      l.PageData = {0, q ? q->Page : 0, 0, 1};
      l.List = zel::List<model::MediaServerDetail>::Empty();
      return zel::ReplyOk(l);
    });
    HandleCommand(1079, [](const zel::IMessage& m) {
      Seen<std::vector<int64_t>>(m);
      return zel::ReplyOk();
    });
    HandleCommand(1080, [](const zel::IMessage& m) {
      Seen<int64_t>(m);
      return zel::ReplyError(zel::Error("no program were chosen"));
    });
    for (uint32_t code : {1082u, 1083u}) {
      HandleCommand(code, [](const zel::IMessage& m) {
        Seen<std::vector<model::MediaProgramBind>>(m);
        return zel::ReplyError(116, zel::Error("refused"));
      });
    }
    return {};
  }
};

std::shared_ptr<zel::IMessageHandler> NewService() { return std::make_shared<MediaService>(); }

class MediaRoutesTest : public testing::RouteRigTest {
 protected:
  static void SetUpTestSuite() {
    StartRig({"go.test.media", "1.0.0", &NewService}, "test.media", Component,
             "protocolhandler.http.trellum.media", "/tessil/v1/corvane/media/");
  }
};

constexpr const char* kSrc = "[protocolhandler.http.trellum.media] ";

TEST_F(MediaRoutesTest, ListQueriesTakeTheirDefaults) {
  struct Case {
    std::string path, sent;
  };
  const std::string q = std::string("1078 ") + kSrc;
  const std::vector<Case> cases = {
      {"list-thumb?limit=10&page=2&serverId=0&name=x",
       q + R"({"serverId":0,"name":"x","state":0,"ip":"","port":0,"type":0,"version":"","limit":10,"page":2})"},
      {"list-detail?limit=10&page=2&serverId=0&name=x",
       q + R"({"serverId":0,"name":"x","state":0,"ip":"","port":0,"type":0,"version":"","limit":10,"page":2})"},
      {"list-thumb?limit=abc",
       q + R"({"serverId":0,"name":"","state":0,"ip":"","port":0,"type":0,"version":"","limit":100,"page":1})"},
      {"list-detail?serverId=7&state=2&ip=10.0.0.9&page=x",
       q + R"({"serverId":7,"name":"","state":2,"ip":"10.0.0.9","port":0,"type":0,"version":"","limit":100,"page":1})"},
  };
  for (const auto& c : cases) {
    auto r = Call("GET", c.path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(Last(), c.sent) << c.path;
    EXPECT_NE(r.body.find(R"("code":0)"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(R"("list":[])"), std::string::npos) << r.body;
  }
  auto r = Call("GET", "list-thumb?name=broken");
  EXPECT_EQ(r.body, R"({"code":500,"data":{},"message":"store gone"})");
}

TEST_F(MediaRoutesTest, BodiesAndFailureCodes) {
  struct Case {
    std::string method, path, body, answer, sent;  // sent "" = nothing sent
  };
  const std::string s = kSrc;
  const std::vector<Case> cases = {
      {"DELETE", "media-delete", "[2,5]", R"({"code":0,"data":null,"message":"ok"})",
       "1079 " + s + "[2,5]"},
      {"PUT", "program-play", R"({"type":1})",
       R"({"code":500,"data":{},"message":"no program were chosen"})", "1080 " + s + "1"},
      {"PUT", "key-bind", R"([{"programId":3,"serverId":1,"key":9,"programName":"A"}])",
       R"({"code":116,"data":{},"message":"refused"})",
       "1082 " + s + R"([{"programId":3,"serverId":1,"key":9,"programName":"A"}])"},
      {"PUT", "key-unbind", "[]", R"({"code":116,"data":{},"message":"refused"})",
       "1083 " + s + "[]"},
  };
  for (const auto& c : cases) {
    auto r = Call(c.method, c.path, c.body);
    EXPECT_EQ(r.body, c.answer) << c.path;
    EXPECT_EQ(Last(), c.sent) << c.path;
  }
  for (const auto& [method, path, body] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"PUT", "program-play", R"({"type":"one"})"},
           {"DELETE", "media-delete", R"({"ids":[1]})"},
           {"PUT", "key-bind", "{"}}) {
    const size_t before = SeenCount();
    auto r = Call(method, path, body);
    EXPECT_NE(r.body.find(R"("code":4,"data":{},"message":)"), std::string::npos) << r.body;
    EXPECT_EQ(SeenCount(), before) << path << " sent a command";
  }
}

}  // namespace
}  // namespace corvane::protocolhandler::http::trellum::media
