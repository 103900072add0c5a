#include "corvane/plugin/protocolhandler/http/trellum/key/internal/manager/manager.h"

#include <vector>

#include "corvane/common/protocol/model/panel.h"
#include "corvane/common/protocol/response/code.h"
#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/api/fiberserver.h"
#include "corvane/plugin/protocolhandler/http/trellum/internal/exchange.h"
#include "corvane/plugin/protocolhandler/http/trellum/key/api/key.h"
#include "zel/format.h"
#include "zel/object_manager.h"

namespace corvane::protocolhandler::http::trellum::key::internal::manager {

namespace model = corvane::protocol::model;
namespace pudp = corvane::protocol::udp;
namespace route = corvane::protocolhandler::http::route;
namespace response = corvane::protocol::response;
namespace ex = corvane::protocolhandler::http::trellum::internal;
using platform::web::Ctx;

namespace {

const zel::Error ErrMissingKeys("missing pressKey or upKey");
const zel::Error ErrNoMode("missing member \"mode\"");

// The "mode" member of a body that is a JSON object of integer members;
// ErrNoMode when the member is missing.
zel::Result<model::FuncModeType> ParseMode(Ctx& c) {
  zel::json::Value body;
  if (zel::Error err = route::ParseBody(c, body)) return err;
  if (!body.IsObject()) return zel::Error("body is not a JSON object of integers");
  for (const auto& m : body.AsObject()) {
    const auto k = m.value.kind();
    if (k != zel::json::Kind::Int && k != zel::json::Kind::Uint) {
      return zel::Errorf("member %q is not an integer", m.key);
    }
  }
  const zel::json::Value* mode = body.Find("mode");
  if (mode == nullptr) return ErrNoMode;
  return static_cast<model::FuncModeType>(mode->AsInt());
}

}  // namespace

std::array<uint8_t, 32> PressKeys(const std::vector<int64_t>& pressed) {
  std::array<uint8_t, 32> bitmap{};
  for (int64_t k : pressed) {
    if (k >= 0 && k <= 255) bitmap[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
  }
  for (auto& b : bitmap) b = static_cast<uint8_t>(~b);
  return bitmap;
}

pudp::Frame KeyStateFrame(const std::array<uint8_t, 32>& bitmap) {
  pudp::Frame frame;
  pudp::FrameRequestBody body;
  body.Data.assign(bitmap.begin(), bitmap.end());
  frame.RequestBody.push_back(std::move(body));
  return frame;
}

Manager::Manager() : RouteComponent(api::ComponentID) {}

zel::Error Manager::Routes() {
  auto g = Fiber->AddGroupRouter("/tessil/v1/corvane/trellum/");
  if (!g) return fiber::fiberserver::api::ErrInvalidServer;
  const auto writes = route::Writes<model::Attributes, model::TBarReportData,
                                    model::CapStateReport, model::BarCalibrationInfo>();
  auto steps = [](std::string parseLog, bool lookUpSource = true) {
    ex::Steps s;  // inline failures throughout
    s.lookUpSource = lookUpSource;
    s.parseLog = {std::move(parseLog)};
    s.commandLog = {"%v"};
    return s;
  };

  ex::Steps mode = steps("");
  mode.commandLog = {"Send cmd failed: %v"};
  g->Put("key-mode", [this, mode, writes](Ctx& c) -> zel::Error {
    zel::Error answered;
    if (!ex::FindSource(*this, c, mode, answered)) return answered;
    auto parsed = ParseMode(c);
    if (!parsed.ok()) {
      if (!parsed.error().Is(ErrNoMode)) Logger()->Error("BodyParser failed: %v", parsed.error());
      return Fail(c, route::Failure::Inline(), parsed.error());
    }
    return ex::Handler(*this, 1016, mode, writes, ex::Value(*parsed))(c);
  });
  g->Put("key/test-press", [this](Ctx& c) { return TestKeyPress(c); });
  g->Put("key/test-up", [this](Ctx& c) { return TestKeyUp(c); });
  g->Put("key/test", [this](Ctx& c) { return TestKey(c); });
  g->Put("key/action", [this](Ctx& c) { return KeyAction(c); });
  g->Post("midi/binding", ex::Handler(*this, 1032, steps("BodyParser midi attributes failed: %s"),
                                      writes, ex::Body<model::Attributes>()));
  g->Put("data-change", ex::Handler(*this, 1006, steps("setDataChange BodyParser failed:  %s"),
                                    writes, ex::Body<model::TrellumDataChange>()));
  g->Put("bar-calibration",
         ex::Handler(*this, 1033, steps(" barCalibration BodyParser failed: %s", false), writes,
                     ex::Body<model::BarCalibrationInfo>()));
  g->Get("midi/tbar-position", ex::Handler(*this, 1037, steps("", false), writes));
  g->Get("midi/cap-state", ex::Handler(*this, 1035, steps("", false), writes));
  g->Get("midi/tbar-tolerance", ex::Handler(*this, 1038, steps(""), writes));
  g->Put("midi/bar-position",
         ex::Handler(*this, 1036, steps(" notifyBarPosition BodyParser failed: %s"), writes,
                     ex::Body<std::vector<model::BarPosition>>()));
  return {};
}

zel::Error Manager::Ok(Ctx& c) {
  return Answer(c, route::EnvelopeText(static_cast<int64_t>(response::SUCCESS), "{}",
                                       response::String(response::SUCCESS)));
}

zel::Error Manager::FailNull(Ctx& c) {
  return Answer(c, route::EnvelopeText(static_cast<int64_t>(response::FAILED), "null",
                                       response::String(response::FAILED)));
}

zel::Error Manager::Post(uint32_t code, zel::Any data) {
  auto name = zel::GetObjectName(this);
  if (!name.ok()) return name.error();
  if (!EventDispatcher) return zel::Error("no event dispatcher");
  return EventDispatcher->PostEvent(EventDispatcher->AllocEvent(code, std::move(data), *name));
}

zel::Error Manager::PostKeyStates(const std::array<uint8_t, 32>& bitmap) {
  pudp::Frame frame = KeyStateFrame(bitmap);
  Logger()->Info("sendData is %+v ", frame);
  return Post(api::EventKeyStates, zel::Any(std::move(frame)));
}

zel::Error Manager::TestKeyPress(Ctx& c) {
  std::vector<int64_t> keys;
  if (zel::Error err = route::ParseBody(c, keys)) return Fail(c, route::Failure::Inline(), err);
  if (PostKeyStates(PressKeys(keys))) return FailNull(c);
  return Ok(c);
}

zel::Error Manager::TestKeyUp(Ctx& c) {
  if (PostKeyStates(PressKeys({}))) return FailNull(c);
  return Ok(c);
}

zel::Error Manager::TestKey(Ctx& c) {
  const route::Failure failed = route::Failure::WithCode(static_cast<int64_t>(response::FAILED));
  model::TestKey req;
  if (zel::Error err = route::ParseBody(c, req)) return Fail(c, failed, err);
  zel::Error err;
  if (!req.UpKey.empty()) {
    err = PostKeyStates(PressKeys({}));
  } else if (!req.PressKey.empty()) {
    err = PostKeyStates(PressKeys(std::vector<int64_t>(req.PressKey.begin(), req.PressKey.end())));
  } else {
    err = ErrMissingKeys;
  }
  if (err) return Fail(c, failed, err);
  return Ok(c);
}

zel::Error Manager::KeyAction(Ctx& c) {
  auto name = zel::GetObjectName(this);
  if (!name.ok()) return Fail(c, route::Failure::Inline(), name.error());
  std::vector<model::KeyEvent> events;
  if (zel::Error err = route::ParseBody(c, events)) {
    Logger()->Error("BodyParser failed: %s", err);
    return Fail(c, route::Failure::Inline(), err);
  }
  if (zel::Error err = Post(api::EventKeyEvents, zel::Any(std::move(events)))) {
    Logger()->Error("PostEvent failed: %s", err);
    return Fail(c, route::Failure::Inline(), err);
  }
  return Ok(c);
}

}  // namespace corvane::protocolhandler::http::trellum::key::internal::manager
