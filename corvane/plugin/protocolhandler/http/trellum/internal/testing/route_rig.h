// Tests of the console's route components: a real runtime with the web
// server on 127.0.0.1, the route component under test and a stand-in
// service that notes what each command carried.
//
//   rig = RouteRig::Start({"go.test.media", "test.media", &NewService}, media::Component,
//                         "protocolhandler.http.trellum.media", "/tessil/v1/corvane/media/");
//   auto r = rig->Call("PUT", "program-play", R"({"type":1})");
//   EXPECT_EQ(Noted().back(), "1080 [protocolhandler.http.trellum.media] 1");
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/plugin/protocolhandler/http/fiber/plugin.h"
#include "corvane/plugin/protocolhandler/http/route/testing/testing.h"
#include "zel/json.h"
#include "zel/plugin.h"

#include <gtest/gtest.h>

namespace corvane::protocolhandler::http::trellum::testing {

namespace t = corvane::protocolhandler::http::testing;

// What the stand-in received: "code [source] data as JSON" per command.
inline std::mutex& NotesMu() {
  static std::mutex mu;
  return mu;
}
inline std::vector<std::string>& Notes() {
  static std::vector<std::string> notes;
  return notes;
}
inline void Note(const zel::IMessage& m, const std::string& data) {
  std::lock_guard lock(NotesMu());
  Notes().push_back(std::to_string(m.GetCode()) + " [" + m.GetSource() + "] " + data);
}
// Notes the command's data as a T ("?" when it is none).
template <class T>
void Seen(const zel::IMessage& m) {
  const T* v = zel::AnyCast<T>(m.GetData());
  Note(m, v ? zel::json::Marshal(*v) : std::string("?"));
}
inline std::vector<std::string> Noted() {
  std::lock_guard lock(NotesMu());
  return Notes();
}

class RouteRig {
 public:
  static std::unique_ptr<RouteRig> Start(const zel::ComponentRecord& standIn,
                                         const std::string& standInName,
                                         const zel::ComponentRecord& routes,
                                         const std::string& routesName, const std::string& prefix,
                                         std::string& failure) {
    fiber::RegisterPlugin();
    (void)zel::RegisterPlugin({.ID = "test", .version = "1.0.0", .components = {standIn, routes}});
    auto rig = std::unique_ptr<RouteRig>(new RouteRig);
    t::EnterWorkDir(rig->dir_);
    t::SetWebEnv(rig->dir_.path() + "/web");
    zel::Error err = rig->runtime_.Start(
        rig->dir_, t::Object(standIn.componentID, standInName) + t::Object(routes.componentID, routesName) +
                       t::Object("go.corvane.protocolhandler.http.fiber.fiberserver",
                                 "protocolhandler.http.fiber.fiberserver",
                                 R"({"requestLogPath":")" + rig->dir_.path() + R"(/request.log"})"));
    if (err) {
      failure = err.Text();
      return nullptr;
    }
    rig->base_ = t::BaseURL() + prefix;
    return rig;
  }
  // One JSON request below the prefix.
  t::Response Call(const std::string& method, const std::string& path,
                   const std::string& body = "") const {
    return t::Send({.method = method,
                    .url = base_ + path,
                    .body = body,
                    .headers = {"Content-Type: application/json"}});
  }

 private:
  RouteRig() = default;
  t::TempDir dir_;
  t::Runtime runtime_;
  std::string base_;
};

// A suite over one rig: SetUpTestSuite calls StartRig.
class RouteRigTest : public ::testing::Test {
 protected:
  static void StartRig(const zel::ComponentRecord& standIn, const std::string& standInName,
                       const zel::ComponentRecord& routes, const std::string& routesName,
                       const std::string& prefix) {
    std::string failure;
    rig_ = RouteRig::Start(standIn, standInName, routes, routesName, prefix, failure).release();
    ASSERT_NE(rig_, nullptr) << failure;
  }
  static void TearDownTestSuite() {
    delete rig_;
    rig_ = nullptr;
  }
  static std::string Last() {
    auto n = Noted();
    return n.empty() ? "" : n.back();
  }
  static size_t SeenCount() { return Noted().size(); }
  static t::Response Call(const std::string& method, const std::string& path,
                          const std::string& body = "") {
    return rig_->Call(method, path, body);
  }
  static inline RouteRig* rig_ = nullptr;
};

}  // namespace corvane::protocolhandler::http::trellum::testing
