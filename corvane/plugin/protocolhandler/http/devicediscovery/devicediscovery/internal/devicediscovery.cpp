#include "corvane/plugin/protocolhandler/http/devicediscovery/devicediscovery/internal/devicediscovery.h"

#include <cstdint>
#include <vector>

#include "corvane/common/protocol/response/code.h"
#include "corvane/plugin/protocolhandler/http/devicediscovery/devicediscovery/api/devicediscovery.h"
#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/api/fiberserver.h"
#include "zel/json.h"
#include "zel/list.h"

namespace corvane::protocolhandler::http::devicediscovery::devicediscovery::internal {

namespace route = corvane::protocolhandler::http::route;
namespace response = corvane::protocol::response;

// The version of the management service that the version route answers.
constexpr std::string_view kCenterVersion = "V0.0.1__";

DeviceDiscovery::DeviceDiscovery() : RouteComponent(api::ComponentID) {
  options().entry = route::EntryForm::Plain;
  options().logger = route::LoggerKind::Named;
}

zel::Error DeviceDiscovery::OnReady() {
  if (zel::Error err = RouteComponent::OnReady()) return err;
  Logger()->Debug("DeviceDiscovery group=%s", api::ComponentID);
  return {};
}

zel::Error DeviceDiscovery::Routes() {
  auto tessil = Fiber->AddGroupRouter("/tessil");
  if (!tessil) return fiber::fiberserver::api::ErrInvalidServer;
  auto g = tessil->Group("/v1/corvane");
  g.Get("/device-list", [this](platform::web::Ctx& c) { return GetDevices(c); });
  // The version answer never changes: it is written once.
  g.Get("/version", [answer = route::EnvelopeText(static_cast<int64_t>(response::SUCCESS),
                                                  zel::json::Marshal(std::string(kCenterVersion)),
                                                  response::String(response::SUCCESS))](
                        platform::web::Ctx& c) { return Answer(c, answer); });
  return {};
}

zel::Error DeviceDiscovery::GetDevices(platform::web::Ctx& c) {
  // Absent or not a number: every device.
  auto clientType = route::QueryInt(c, "clientType", -1);
  std::vector<int64_t> types;
  if (clientType.ok() && *clientType != -1) types.push_back(*clientType);
  auto devices = DeviceServer->GetDevices(types);
  if (!devices.ok()) {
    return Answer(c, route::EnvelopeText(static_cast<int64_t>(response::FAILED),
                                         zel::json::Marshal(devices.error().Text()),
                                         response::String(response::FAILED)));
  }
  // The list is never absent: no device found yet is [].
  zel::List<corvane::protocol::model::Device> list = std::move(devices->List);
  if (list.IsNull()) list.MakeEmpty();
  return Answer(
      c, route::EnvelopeText(static_cast<int64_t>(response::SUCCESS), zel::json::Marshal(list),
                             response::String(response::SUCCESS)));
}

}  // namespace corvane::protocolhandler::http::devicediscovery::devicediscovery::internal
