#include "corvane/plugin/protocolhandler/http/system/system/internal/manager.h"

#include "corvane/plugin/protocolhandler/http/system/system/api/system.h"

namespace corvane::protocolhandler::http::system::system::internal {

Manager::Manager() : RouteComponent(api::ComponentID) {
  options().entry = corvane::protocolhandler::http::route::EntryForm::TablesEventsUndefined;
}

}  // namespace corvane::protocolhandler::http::system::system::internal
