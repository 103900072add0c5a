// The driver against the simulated camera.
#include "onvif/control/control.h"

#include <gtest/gtest.h>

#include <functional>

#include "sim/camera/camera.h"

namespace onvif::control {
namespace {

using sim::camera::Camera;

std::unique_ptr<Camera> StartCamera(sim::camera::Options o = {}) {
  if (o.account.empty() && o.password.empty()) {
    o.account = "admin";
    o.password = "pw";
  }
  auto cam = Camera::Start(o);
  EXPECT_TRUE(cam.ok()) << cam.error().Text();
  return std::move(*cam);
}

pugi::xml_node BodyOp(pugi::xml_document& doc, const std::string& envelope) {
  doc.load_string(envelope.c_str());
  pugi::xml_node body = client::Child(client::Child(doc, "Envelope"), "Body");
  return body.first_child();
}

TEST(Driver, StreamAddressesCarryEncodedCredentials) {
  auto cam = StartCamera({.ip = "127.0.0.21", .account = "ad@m:n", .password = "p/w@x:y"});
  auto ptz = NewPtz(cam->Address(), "ad@m:n", "p/w@x:y");
  ASSERT_TRUE(ptz.ok()) << ptz.error().Text();
  EXPECT_EQ(ptz->GetVideoUrl(false), "rtsp://ad%40m%3An:p%2Fw%40x%3Ay@127.0.0.21:554/Streaming/Channels/101");
  EXPECT_EQ(ptz->GetVideoUrl(true), "rtsp://ad%40m%3An:p%2Fw%40x%3Ay@127.0.0.21:554/Streaming/Channels/102");
  EXPECT_EQ(ptz->Tokens(), (std::vector<std::string>{"profile_1", "profile_2"}));
  EXPECT_EQ(WithoutUserInfo(ptz->GetVideoUrl(false)), "rtsp://127.0.0.21:554/Streaming/Channels/101");
  // Every request after GetCapabilities carried a token the camera accepted.
  for (const auto& r : cam->Requests()) {
    if (r.op != "GetCapabilities") EXPECT_TRUE(r.authorized) << r.op;
  }
  // The eight requests of a full instance (the focus is manual already).
  EXPECT_EQ(cam->Requests().size(), 8u);
}

TEST(Driver, WithoutCredentialsNoTokenAndAnEmptyUserInfo) {
  auto cam = Camera::Start({.ip = "127.0.0.22"});
  ASSERT_TRUE(cam.ok());
  auto ptz = NewPtz((*cam)->Address(), "admin", "");  // one of the two: no token
  ASSERT_TRUE(ptz.ok()) << ptz.error().Text();
  EXPECT_EQ(ptz->GetVideoUrl(false), "rtsp://admin:@127.0.0.22:554/Streaming/Channels/101");
  for (const auto& r : (*cam)->Requests()) EXPECT_EQ(r.body.find("UsernameToken"), std::string::npos);
}

TEST(Driver, OneProfileServesBothStreams) {
  auto cam = StartCamera({.ip = "127.0.0.23", .profiles = 1});
  auto ptz = NewPtz(cam->Address(), "admin", "pw");
  ASSERT_TRUE(ptz.ok()) << ptz.error().Text();
  EXPECT_EQ(ptz->Tokens(), std::vector<std::string>{"profile_1"});
  EXPECT_EQ(ptz->GetVideoUrl(false), ptz->GetVideoUrl(true));
  ASSERT_FALSE(ptz->Up(1));
  pugi::xml_document doc;
  auto move = cam->Requests("ContinuousMove");
  ASSERT_EQ(move.size(), 1u);
  EXPECT_STREQ(client::Child(BodyOp(doc, move[0].body), "ProfileToken").text().get(), "profile_1");
}

// One movement per row: the velocity the camera receives.
TEST(Driver, ContinuousMoveVelocities) {
  struct Case {
    int direction;
    double ratio;
    bool zoomZero;
    double pan, tilt, zoom;
    bool zoomElement;
  } cases[] = {
      {kUp, 0.43, false, 0, 0.43, 0, true},
      {kUp, 1.0 / 7, false, 0, 0.14, 0, true},
      {kDown, 0.5, false, 0, -0.5, 0, true},
      {kRight, 0.25, false, 0.25, 0, 0, true},
      {kLeft, 0.25, false, -0.25, 0, 0, true},
      {kLeftUp, 1, false, -1, 1, 0, true},
      {kRightDown, 1, false, 1, -1, 0, true},
      {kBigZoom, 0.5, false, 0, 0, 0.5, true},
      {kSmallZoom, 0.5, false, 0, 0, -0.5, true},
      {kBigZoom, 1, true, 0, 0, 0, false},  // zoom space 0..0: no zoom element
      {99, 1, false, 0, 0, 0, true},
  };
  auto cam = StartCamera({.ip = "127.0.0.24"});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "direction " << c.direction << " ratio " << c.ratio);
    cam->Knobs([&](sim::camera::Knobs& k) { k.zoomZero = c.zoomZero; });
    auto ptz = NewPtz(cam->Address(), "admin", "pw");
    ASSERT_TRUE(ptz.ok()) << ptz.error().Text();
    cam->ClearRequests();
    ASSERT_FALSE(ptz->Control(c.direction, c.ratio));
    auto moves = cam->Requests("ContinuousMove");
    ASSERT_EQ(moves.size(), 1u);
    pugi::xml_document doc;
    pugi::xml_node v = client::Child(BodyOp(doc, moves[0].body), "Velocity");
    EXPECT_DOUBLE_EQ(client::Child(v, "PanTilt").attribute("x").as_double(), c.pan);
    EXPECT_DOUBLE_EQ(client::Child(v, "PanTilt").attribute("y").as_double(), c.tilt);
    EXPECT_EQ(static_cast<bool>(client::Child(v, "Zoom")), c.zoomElement);
    if (c.zoomElement) EXPECT_DOUBLE_EQ(client::Child(v, "Zoom").attribute("x").as_double(), c.zoom);
  }
}

TEST(Driver, StopFocusAndIris) {
  auto cam = StartCamera({.ip = "127.0.0.25"});
  auto ptz = NewPtz(cam->Address(), "admin", "pw");
  ASSERT_TRUE(ptz.ok()) << ptz.error().Text();
  ASSERT_FALSE(ptz->Up(1));
  ASSERT_FALSE(ptz->BigZoom(1));
  ASSERT_FALSE(ptz->Stop(true, true));
  EXPECT_EQ(cam->Snapshot().vTilt, 0);
  EXPECT_EQ(cam->Snapshot().vZoom, 0);

  ASSERT_FALSE(ptz->BigFocus(0.5));
  EXPECT_DOUBLE_EQ(cam->Snapshot().focusSpeed, 0.5);
  ASSERT_FALSE(ptz->FocusStop());
  EXPECT_EQ(cam->Snapshot().focusSpeed, 0);

  ASSERT_FALSE(ptz->BigIris(0.5));
  EXPECT_DOUBLE_EQ(cam->Snapshot().iris, 5);

  // Iris range 0/0: nothing is sent.
  cam->Knobs([](sim::camera::Knobs& k) { k.irisZero = true; });
  cam->ClearRequests();
  ASSERT_FALSE(ptz->SmallIris(1));
  EXPECT_TRUE(cam->Requests("SetImagingSettings").empty());
  EXPECT_EQ(cam->Requests("GetImagingSettings").size(), 1u);
}

TEST(Driver, AutomaticFocusIsSwitchedToManual) {
  auto cam = StartCamera({.ip = "127.0.0.26"});
  cam->Knobs([](sim::camera::Knobs& k) { k.autoFocus = true; });
  auto ptz = NewPtz(cam->Address(), "admin", "pw");
  ASSERT_TRUE(ptz.ok()) << ptz.error().Text();
  EXPECT_EQ(cam->Snapshot().focusMode, "Manual");
  EXPECT_EQ(cam->Requests("SetImagingSettings").size(), 1u);
}

TEST(Driver, PresetsSetListAndRecall) {
  auto cam = StartCamera({.ip = "127.0.0.27"});
  auto ptz = NewPtz(cam->Address(), "admin", "pw");
  ASSERT_TRUE(ptz.ok()) << ptz.error().Text();
  cam->Change([](sim::camera::State& s) { s.pan = 0.3; });
  auto token = ptz->SetPreset("", "door");  // no token: the camera makes one
  ASSERT_TRUE(token.ok()) << token.error().Text();
  EXPECT_FALSE(token->empty());
  pugi::xml_document doc;
  EXPECT_FALSE(client::Child(BodyOp(doc, cam->Requests("SetPreset")[0].body), "PresetToken"));

  auto again = ptz->SetPreset(*token, "door 2");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *token);
  auto list = ptz->GetPresets();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Name, "door 2");
  EXPECT_DOUBLE_EQ((*list)[0].PTZPosition.Pan, 0.3);

  cam->Change([](sim::camera::State& s) { s.pan = 0; });
  ASSERT_FALSE(ptz->GotoPreset(*token));
  EXPECT_DOUBLE_EQ(cam->Snapshot().pan, 0.3);
}

TEST(Driver, CapabilityChecks) {
  auto cam = StartCamera({.ip = "127.0.0.28"});
  EXPECT_TRUE(*CheckIris(cam->Address(), "admin", "pw"));
  EXPECT_TRUE(*CheckZoom(cam->Address(), "admin", "pw"));
  EXPECT_TRUE(*CheckFocus(cam->Address(), "admin", "pw"));
  cam->Knobs([](sim::camera::Knobs& k) {
    k.irisZero = true;
    k.zoomZero = true;
  });
  cam->Change([](sim::camera::State& s) { s.focusDefaultSpeed = 0; });
  EXPECT_FALSE(*CheckIris(cam->Address(), "admin", "pw"));
  EXPECT_FALSE(*CheckZoom(cam->Address(), "admin", "pw"));
  EXPECT_FALSE(*CheckFocus(cam->Address(), "admin", "pw"));
  // A failing request answers no with the error.
  auto wrong = CheckZoom(cam->Address(), "admin", "bad");
  EXPECT_FALSE(wrong.ok());
  EXPECT_FALSE(*wrong);
}

TEST(Driver, Failures) {
  struct Case {
    std::string name;
    std::function<void(sim::camera::Knobs&)> knobs;
    std::string password;
    std::string error;  // the start of NewPtz's error
  };
  std::vector<Case> cases = {
      {"wrong digest", [](auto&) {}, "bad", "camera is not available or it does not support ONVIF services"},
      {"non-200 GetProfiles",
       [](auto& k) {
         k.status = 500;
         k.statusOp = "GetProfiles";
       },
       "pw", "camera is not available or it does not support ONVIF services"},
      {"non-200 capabilities",
       [](auto& k) {
         k.status = 404;
         k.statusOp = "GetCapabilities";
       },
       "pw", "camera is not available at 127.0.0.29:"},
      // The half body counts as read: what fails is the XML, not the transfer.
      {"early close",
       [](auto& k) {
         k.earlyClose = true;
         k.earlyCloseOp = "GetProfiles";
       },
       "pw", "XML syntax error"},
      {"no PTZ service: GetNodes is ignored, the instance opens", [](auto& k) { k.noPtz = true; },
       "pw", ""},
  };
  auto cam = StartCamera({.ip = "127.0.0.29"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cam->Knobs([](sim::camera::Knobs& k) { k = {}; });
    cam->Knobs(c.knobs);
    auto ptz = NewPtz(cam->Address(), "admin", c.password);
    if (c.error.empty()) {
      ASSERT_TRUE(ptz.ok()) << ptz.error().Text();
      EXPECT_EQ(ptz->Up(1).Text(), "target endpoint service not found");
      continue;
    }
    ASSERT_FALSE(ptz.ok());
    EXPECT_EQ(ptz.error().Text().rfind(c.error, 0), 0u) << ptz.error().Text();
  }
  // A camera that does not answer at all.
  auto none = NewPtz("127.0.0.29:1", "admin", "pw");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text(),
            "camera is not available at 127.0.0.29:1 or it does not support ONVIF services");
}

TEST(Client, ReplyPathsAndDigest) {
  pugi::xml_document doc;
  auto r = client::FindReply(
      doc, R"(<?xml version="1.0" encoding="GB2312"?><a:Envelope xmlns:a="x"><a:Body><b:R xmlns:b="y">v</b:R></a:Body></a:Envelope>)",
      "./Envelope/Body/R");
  ASSERT_TRUE(r.ok());
  EXPECT_STREQ(r->text().get(), "v");
  EXPECT_EQ(client::FindReply(doc, "<Envelope><Body/></Envelope>", "./Envelope/Body/R").error().Text(),
            "response faild");
  EXPECT_FALSE(client::FindReply(doc, "<Envelope", "./Envelope").ok());
  EXPECT_EQ(client::PasswordDigest("n", "c", "p"), sim::camera::Digest("n", "c", "p"));
  EXPECT_EQ(StreamAddress("rtsp:/", "a", "b").error().Text(), "can't get uri from onvif protocol");
  EXPECT_EQ(Round2(1.0 / 7), 0.14);
}

}  // namespace
}  // namespace onvif::control
