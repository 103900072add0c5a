// The request steps of the console's route components, with a failure answer
// and a log line of its own for each step of each route (the route frame's
// workers take one set per component).
//
//   internal::Steps s;
//   s.command = route::Failure::Failed(route::Failure::Data::Number500);
//   s.commandLog = {"request %v put failed, %v", internal::LogArgs::PathError};
//   g->Put("datetime", internal::Handler(*this, 1012, s, route::Writes<>(),
//                                         internal::BodyRef<model::DateTimeReq>()));
//   g->Get("sn", internal::Handler(*this, 1045, s, route::Writes<>()));   // no data
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "corvane/plugin/protocolhandler/http/route/route.h"
#include "zel/zel.h"

namespace corvane::protocolhandler::http::trellum::internal {

namespace route = corvane::protocolhandler::http::route;
using platform::web::Ctx;

// What a log line's format takes.
enum class LogArgs {
  Error,      // the error
  PathError,  // the request's path, then the error
  CodeError,  // the route's command code, then the error
};

// One log line; an empty format writes nothing.
struct LogLine {
  std::string format;
  LogArgs args = LogArgs::Error;
  zel::LogLevel level = zel::LogLevel::Error;
};

// The answers and log lines of one route.
struct Steps {
  // false: the command goes with the empty sender and no name is looked up.
  bool lookUpSource = true;
  route::Failure source = route::Failure::Inline();
  route::Failure parse = route::Failure::Inline();
  route::Failure command = route::Failure::Inline();
  LogLine sourceLog;
  LogLine parseLog;
  LogLine commandLog;
  // Put before the error's text in the answer of a failed lookup / parse.
  std::string sourcePrefix;
  std::string parsePrefix;
};

// The command's data made from a request. `keep` holds what `data` points
// into for as long as the command runs.
struct Parsed {
  zel::Any data;
  std::shared_ptr<void> keep;
};
using Parser = std::function<zel::Result<Parsed>(Ctx&)>;

// A route handler: the sender, the request's data (none without `parse`),
// the command, the answer. Failures answer as `steps` says; a reply with a
// code other than 0 and no error counts as a failed command, with that code
// and the text of its shared error item.
platform::web::Handler Handler(route::RouteComponent& self, uint32_t code, Steps steps,
                               route::DataWriter writer, Parser parse = {});

// The sender per `steps`; on failure the answer is given and its result is
// in `answered`.
std::optional<std::string> FindSource(route::RouteComponent& self, Ctx& c, const Steps& steps,
                                      zel::Error& answered, uint32_t code = 0);

// Sends the command and waits; the error and the reply (either may be empty).
zel::Reply Send(route::RouteComponent& self, uint32_t code, zel::Any data, std::string source);

// The error of a reply that failed by its code alone, or none.
zel::Error CodeError(const zel::Reply& reply);

// Writes `line` with the request's path (or the command code) and the error.
void Log(route::RouteComponent& self, const LogLine& line, std::string_view path,
         const zel::Error& err, uint32_t code = 0);

// The body parsed into a fresh Req, sent by value.
template <class Req>
Parser Body() {
  return [](Ctx& c) -> zel::Result<Parsed> {
    Req req{};
    if (zel::Error err = route::ParseBody(c, req)) return err;
    return Parsed{zel::Any(std::move(req)), nullptr};
  };
}

// The body parsed into a fresh Req, sent as its address (Req*).
template <class Req>
Parser BodyRef() {
  return [](Ctx& c) -> zel::Result<Parsed> {
    auto req = std::make_shared<Req>();
    if (zel::Error err = route::ParseBody(c, *req)) return err;
    Req* address = req.get();
    return Parsed{zel::Any(address), std::move(req)};
  };
}

// The body parsed into a fresh Req; the command carries `pick(req)`.
template <class Req, class Pick>
Parser BodyMember(Pick pick) {
  return [pick](Ctx& c) -> zel::Result<Parsed> {
    Req req{};
    if (zel::Error err = route::ParseBody(c, req)) return err;
    return Parsed{zel::Any(pick(req)), nullptr};
  };
}

// A fixed value as the command's data.
template <class T>
Parser Value(T value) {
  return [value](Ctx&) -> zel::Result<Parsed> { return Parsed{zel::Any(value), nullptr}; };
}

}  // namespace corvane::protocolhandler::http::trellum::internal
