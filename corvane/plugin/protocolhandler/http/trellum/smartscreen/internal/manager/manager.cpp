#include "corvane/plugin/protocolhandler/http/trellum/smartscreen/internal/manager/manager.h"

#include <map>
#include <string>
#include <vector>

#include "corvane/common/protocol/config/system.h"
#include "corvane/common/protocol/model/smartscreen.h"
#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/api/fiberserver.h"
#include "corvane/plugin/protocolhandler/http/trellum/internal/exchange.h"
#include "corvane/plugin/protocolhandler/http/trellum/smartscreen/api/smartscreen.h"
#include "corvane/plugin/servicehandler/trellum/smartscreen/api/smartscreen.h"
#include "zel/list.h"

namespace corvane::protocolhandler::http::trellum::smartscreen::internal {

namespace {

namespace model = corvane::protocol::model;
namespace route = corvane::protocolhandler::http::route;
namespace ex = corvane::protocolhandler::http::trellum::internal;
namespace service = corvane::servicehandler::trellum::smartscreen::api;
using F = route::Failure;
using platform::web::Ctx;

using IDs = std::map<std::string, std::vector<int64_t>>;
using ID = std::map<std::string, int64_t>;
using Pictures = std::vector<model::StaticPicture>;

// The one-member bodies of the time-code routes.
struct stateReq {
  int64_t State = 0;
  bool operator==(const stateReq&) const = default;
  static constexpr std::string_view TypeName = "manager.stateReq";
  static constexpr auto Fields() { return std::tuple{zel::Field("State", &stateReq::State, "state")}; }
};
struct sourceReq {
  int64_t SelectedSource = 0;
  bool operator==(const sourceReq&) const = default;
  static constexpr std::string_view TypeName = "manager.sourceReq";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("SelectedSource", &sourceReq::SelectedSource, "selectedSource")};
  }
};
struct fpsReq {
  int64_t FPS = 0;
  bool operator==(const fpsReq&) const = default;
  static constexpr std::string_view TypeName = "manager.fpsReq";
  static constexpr auto Fields() { return std::tuple{zel::Field("FPS", &fpsReq::FPS, "fps")}; }
};

const route::DataWriter kWrites =
    route::Writes<model::StaticPictureDisplayInfo, Pictures, zel::List<model::StaticPicture>, IDs, ID,
                  model::PollingSetting, model::TimeCodeInfo>();

// The get and set workers: parse failures and command failures as `Failed`
// with data null.
ex::Steps Worker(const char* commandLog) {
  ex::Steps s;
  s.parse = F::Failed();
  s.command = F::Failed();
  s.parseLog = {"request %s parse body failed: %s", ex::LogArgs::PathError};
  s.commandLog = {commandLog, ex::LogArgs::PathError};
  return s;
}

// The one-member time-code routes.
ex::Steps OneMember() {
  ex::Steps s;
  s.parse = F::Failed();
  s.command = F::Failed();
  s.parseLog = {"request parse body failed: %s"};
  s.commandLog = {"request put failed, %v"};
  return s;
}

// The upload's file parts named "file", in request order.
ex::Parser Upload(route::RouteComponent& self) {
  return [&self](Ctx& c) -> zel::Result<ex::Parsed> {
    auto form = c.MultipartFormData();
    if (!form.ok()) {
      self.Logger()->Error("request %s get form failed: %s", c.Path(), form.error().Text());
      return form.error();
    }
    std::vector<service::UploadedFile> files;
    for (auto& f : form->files) {
      if (f.field == "file") files.push_back({f.fileName, std::move(f.content)});
    }
    if (files.empty()) {
      zel::Error err("no file was included in the request");
      self.Logger()->Error("%v", err);
      return err;
    }
    return ex::Parsed{zel::Any(std::move(files)), nullptr};
  };
}

}  // namespace

Manager::Manager() : RouteComponent(api::ComponentID) {}

zel::Error Manager::Routes() {
  auto g = Fiber->AddGroupRouter("/tessil/v1/corvane/trellum/smartscreen/");
  if (!g) return fiber::fiberserver::api::ErrInvalidServer;

  ex::Steps layout;  // an inline failure for the name lookup
  layout.parse = F::WithCode(500);
  layout.command = F::WithCode(500);
  layout.parseLog = {"BodyParser err %v"};
  g->Put("source/layout", ex::Handler(*this, service::CommandSetSourceLayout, layout, kWrites,
                                       ex::Body<model::LayerParam>()));
  ex::Steps slide;
  slide.source = F::WithCode(500);
  slide.parse = F::WithCode(500);
  slide.command = F::WithCode(500);
  g->Put("source", ex::Handler(*this, service::CommandPutSource, slide, kWrites,
                               [this](Ctx& c) -> zel::Result<ex::Parsed> {
                                 model::Slide s{};
                                 if (zel::Error err = route::ParseBody(c, s)) {
                                   Logger()->Error("PutSource BodyParser err %v req param is %v", err,
                                                   c.Body());
                                   return err;
                                 }
                                 return ex::Parsed{zel::Any(s), nullptr};
                               }));

  const ex::Steps get = Worker("request %v get failed, %v");
  const ex::Steps set = Worker("request %v put failed, %v");
  platform::web::Router pictures = g->Group("staticpicture");
  pictures.Get("", ex::Handler(*this, service::CommandGetStaticPictureInfo, get, kWrites));
  ex::Steps upload = set;
  upload.parseLog = {};  // the parser logs its own lines
  pictures.Post("", ex::Handler(*this, service::CommandUploadStaticPicture, upload, kWrites,
                                Upload(*this)));
  pictures.Delete("", ex::Handler(*this, service::CommandDelStaticPicture, set, kWrites, ex::Body<IDs>()));
  pictures.Put("/order", ex::Handler(*this, service::CommandSetStaticPictureOrder, set, kWrites,
                                     ex::Body<Pictures>()));
  pictures.Put("", ex::Handler(*this, service::CommandSetStaticPicturePollingSetting, set, kWrites,
                               ex::Body<model::PollingSetting>()));
  pictures.Put("/position",
               ex::Handler(*this, service::CommandCutStaticPicture, set, kWrites, ex::Body<ID>()));

  platform::web::Router timecode = g->Group("timecode");
  timecode.Get("", ex::Handler(*this, service::CommandGetTimeCodeSetting, get, kWrites));
  timecode.Put("/playstate",
               ex::Handler(*this, service::CommandSetTimeCodePlayState, OneMember(), kWrites,
                           ex::BodyMember<stateReq>([](const stateReq& r) { return r.State; })));
  timecode.Put("/source", ex::Handler(*this, service::CommandSetTimeCodeSource, OneMember(), kWrites,
                                      ex::BodyMember<sourceReq>(
                                          [](const sourceReq& r) { return r.SelectedSource; })));
  timecode.Put("/memory", ex::Handler(*this, service::CommandSetTimeCodeMemoryAttribute, set, kWrites,
                                      ex::Body<model::TimeCodeMemoryAttribute>()));
  timecode.Put("/start-endTime",
               ex::Handler(*this, service::CommandSetTimeCodeStartEndTime, set, kWrites,
                           ex::Body<model::TimeCodeStartEndTime>()));
  timecode.Put("/fps", ex::Handler(*this, service::CommandSetTimeCodeFPS, OneMember(), kWrites,
                                   ex::BodyMember<fpsReq>([](const fpsReq& r) { return r.FPS; })));
  timecode.Put("/capture", ex::Handler(*this, service::CommandCaptureTime, get, kWrites));
  timecode.Put("/time", ex::Handler(*this, service::CommandResetTimeCode, set, kWrites,
                                    ex::Body<model::TimeCodeTime>()));
  addStatic();
  return {};
}

void Manager::addStatic() {
  auto cfg = DataCenter->GetData(corvane::datacenter::api::tag::DataCenterSystemConfigRuntimeConfig);
  if (!cfg.ok()) {
    Logger()->Error("get data [tag.DataCenterSystemConfigRuntimeConfig] failed when addStatic, err: %s",
                    cfg.error().Text());
    return;
  }
  const auto* sys = zel::AnyCast<corvane::protocol::config::SystemConfig>(*cfg);
  if (sys == nullptr || sys->ConfigPath.SmartScreenStaticPicturePath.empty()) return;
  // That directory only: no listing and no index file, no path that leaves it.
  platform::web::StaticOptions options;
  options.index.clear();
  (void)Fiber->AddStatic("/" + std::string(api::StaticPicturePrefix),
                         sys->ConfigPath.SmartScreenStaticPicturePath, options);
}

}  // namespace corvane::protocolhandler::http::trellum::smartscreen::internal
