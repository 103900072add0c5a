// The frame of every REST route component: entry points, route registration
// at run, and the exchange of one request for one command to a service:
//
//   1. find the source (the own object name, or the empty text);
//   2. parse the request (body, query, or nothing);
//   3. allocate the command with the route's code, the data and the source,
//      send it through the command dispatcher and wait for the reply;
//   4. a failed command is logged and answered with a failure form;
//   5. otherwise answer {"code":0,"data":<reply data>,"message":"ok"}.
//
// Every envelope is sent with HTTP status 200 and "application/json". A reply
// that carries a code other than 0 without an error is a failure too: the
// envelope carries that code and the text of its shared error item (or of the
// code).
//
// A route component (see ../README.md):
//
//   class Manager final : public route::RouteComponent {
//    public:
//     Manager() : RouteComponent(api::ComponentID) {}
//    protected:
//     zel::Error Routes() override {
//       auto g = Fiber->AddGroupRouter("/tessil/v1/corvane/trellum/");
//       if (!g) return fiberserver::api::ErrInvalidServer;
//       g->Put("peripheral/light", SetData<std::vector<model::Light>>(1014));
//       g->Get("peripheral/light", GetData(1015));
//       return {};
//     }
//   };
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/api/fiberserver.h"
#include "corvane/plugin/protocolhandler/http/route/entry.h"
#include "corvane/plugin/protocolhandler/http/route/parse.h"
#include "platform/web/web.h"
#include "zel/json.h"
#include "zel/zel.h"

namespace corvane::protocolhandler::http::route {

using platform::web::Ctx;
using platform::web::Handler;

// One failure answer form.
struct Failure {
  enum class Form {
    Inline,      // {"code":500,"data":<the error as JSON: {}>,"message":"failed"}
    Failed,      // {"code":500,"data":<data below>,"message":<error text>}
    WithCode,    // {"code":<code>,"data":{},"message":<error text>}
    NoEnvelope,  // the error goes to the web server's error handler
  };
  // The data of the Failed form.
  enum class Data { Null, EmptyObject, Text, ReplyData, ReplyMessage, Number500 };

  Form form = Form::Failed;
  Data data = Data::Null;
  std::string text;        // Data::Text
  bool replyCode = false;  // WithCode: the reply's code (500 when there is no reply)
  int64_t code = 500;      // WithCode: this code

  static Failure Inline() { return Make(Form::Inline); }
  static Failure Failed(Data data = Data::Null) {
    Failure f = Make(Form::Failed);
    f.data = data;
    return f;
  }
  static Failure FailedText(std::string text) {
    Failure f = Failed(Data::Text);
    f.text = std::move(text);
    return f;
  }
  static Failure WithCode(int64_t code) {
    Failure f = Make(Form::WithCode);
    f.code = code;
    return f;
  }
  static Failure WithReplyCode() {
    Failure f = Make(Form::WithCode);
    f.replyCode = true;
    return f;
  }
  static Failure NoEnvelope() { return Make(Form::NoEnvelope); }

 private:
  static Failure Make(Form form) {
    Failure f;
    f.form = form;
    return f;
  }
};

// The failure form of each step and the log texts of a component's workers.
struct Failures {
  Failure source = Failure::Failed();                 // the own object name cannot be had
  Failure parse = Failure::WithCode(4);               // the request does not parse (parser's text)
  Failure command = Failure::WithReplyCode();         // the command failed
  std::string parseLog = "parse request failed: %v";  // the error
  std::string commandLog = "SendCommand code %d failed: %v";  // the code, the error
};

// How HandleMessage answers.
enum class EntryForm {
  Tables,                 // system messages; commands and events by the (empty) tables
  TablesEventsUndefined,  // as Tables, events answered "message type is not defined"
  Plain,                  // system messages only
  CodeOnly,               // init, ready and run only; everything else undefined
};
enum class LoggerKind { Default, Named };       // GetDefaultLogger / GetLogger(componentID, name)
enum class SourceKind { LookUp, Kept, Empty };  // own name per request / kept at ready / ""
enum class Pass { Value, Pointer };  // the parsed record as the command's data, or its address

// A component's choices; set them in its constructor through options().
struct Options {
  EntryForm entry = EntryForm::Tables;
  LoggerKind logger = LoggerKind::Default;
  // LoggerKind::Named: the logger of this name (for both component ID and
  // object name) in place of the component's own.
  std::string loggerName;
  SourceKind source = SourceKind::LookUp;
  Failures failures;
  // 0: wait for the service as long as it takes.
  std::chrono::milliseconds commandTimeout{0};
};

// Writes a reply's data as JSON text.
using DataWriter = std::function<zel::Result<std::string>(const zel::Any&)>;

namespace detail {
// JSON of the common data types (json::Value, texts, numbers, bool, the empty
// record, lists of texts); an error for any other type.
zel::Result<std::string> WriteCommon(const zel::Any& data);
template <class T>
void TryWrite(const zel::Any& data, std::optional<std::string>& out) {
  if (out) return;
  if (const T* v = zel::AnyCast<T>(data)) out = zel::json::Marshal(*v);
}
}  // namespace detail

// The data of a reply, or none without a reply (by reference: the data is
// not copied to be written).
const zel::Any& DataOf(const zel::MessagePtr& reply);

// A writer for reply data of the types T... (besides the common ones). Absent
// data is written as null.
template <class... T>
DataWriter Writes() {
  return [](const zel::Any& data) -> zel::Result<std::string> {
    if (!data.has_value()) return std::string("null");
    std::optional<std::string> out;
    (detail::TryWrite<T>(data, out), ...);
    if (out) return std::move(*out);
    return detail::WriteCommon(data);
  };
}

// {"code":<code>,"data":<dataJson>,"message":<message>}
std::string EnvelopeText(int64_t code, std::string_view dataJson, std::string_view message);

class RouteComponent : public zel::Component {
 public:
  zel::Inject<corvane::protocolhandler::http::fiber::fiberserver::api::FiberServer> Fiber{
      this, "protocolhandler.http.fiber.fiberserver"};
  zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};

  zel::Reply HandleMessage(const zel::IMessage& message) override;

  // --- handlers (steps 1 to 5)
  // The body parsed into a fresh Req, sent by value or by address.
  template <class Req, class... Out>
  platform::web::Handler SetData(uint32_t code, Pass pass = Pass::Value) {
    return [this, code, pass](Ctx& c) -> zel::Error {
      auto source = Source();
      if (!source.ok()) return Fail(c, options_.failures.source, source.error());
      Req req{};
      if (zel::Error err = ParseBody(c, req)) {
        logger_->Error(options_.failures.parseLog, err);
        return Fail(c, options_.failures.parse, err);
      }
      if (pass == Pass::Pointer) return Exchange(c, code, &req, *source, Writes<Out...>());
      return Exchange(c, code, std::move(req), *source, Writes<Out...>());
    };
  }
  // No request data: the command carries the empty text.
  template <class... Out>
  platform::web::Handler GetData(uint32_t code) {
    return Custom<Out...>(code,
                          [](Ctx&) -> zel::Result<zel::Any> { return zel::Any(std::string()); });
  }
  // The query parsed into a fresh Q (keys = its JSON keys), sent by value.
  template <class Q, class... Out>
  platform::web::Handler GetQuery(uint32_t code) {
    return Custom<Out...>(code, [](Ctx& c) -> zel::Result<zel::Any> {
      Q q{};
      if (zel::Error err = ParseQuery(c, q)) return err;
      return zel::Any(std::move(q));
    });
  }
  // The data made by `parse`; its error is a parse failure.
  template <class... Out>
  platform::web::Handler Custom(uint32_t code, std::function<zel::Result<zel::Any>(Ctx&)> parse) {
    return [this, code, parse = std::move(parse)](Ctx& c) -> zel::Error {
      auto source = Source();
      if (!source.ok()) return Fail(c, options_.failures.source, source.error());
      auto data = parse(c);
      if (!data.ok()) {
        logger_->Error(options_.failures.parseLog, data.error());
        return Fail(c, options_.failures.parse, data.error());
      }
      return Exchange(c, code, std::move(data).value(), *source, Writes<Out...>());
    };
  }

  // --- the steps, for handlers of their own
  // The sender's name for commands (per the component's SourceKind).
  zel::Result<std::string> Source() const;
  // The component's object name: the one the runtime gave it when it made
  // the object (the name it is known by there), else looked up.
  zel::Result<std::string> OwnName() const;
  // Steps 3 to 5.
  zel::Error Exchange(Ctx& c, uint32_t code, zel::Any data, const std::string& source,
                      const DataWriter& writer);
  // Steps 3 to 5 where the reply's code is not looked at: every reply
  // without an error is a success. A failed command is answered with
  // `failure` after `log` (may be empty) saw its error.
  zel::Error ExchangeAnyCode(Ctx& c, uint32_t code, zel::Any data, const std::string& source,
                             const DataWriter& writer, const Failure& failure,
                             const std::function<void(const zel::Error&)>& log = {});
  // Answers with the failure form; `reply` is the command's reply when there
  // was one (the dispatcher's stand-in counts as none: a reply message shows
  // as null); `code` replaces the envelope's code (a reply's own failure code).
  zel::Error Fail(Ctx& c, const Failure& failure, const zel::Error& err,
                  const zel::MessagePtr& reply = nullptr, const DataWriter& writer = Writes<>(),
                  std::optional<int64_t> code = std::nullopt);
  // Sends an envelope text with status 200 and the JSON content type.
  static zel::Error Answer(Ctx& c, const std::string& envelope);
  // Answers with the envelope of `code`, `dataJson` and `message` (as
  // EnvelopeText writes it), status 200.
  static zel::Error AnswerEnvelope(Ctx& c, int64_t code, std::string_view dataJson,
                                   std::string_view message);

  const zel::LoggerPtr& Logger() const { return logger_; }
  const Options& GetOptions() const { return options_; }

 protected:
  // `componentID` names the logger with LoggerKind::Named.
  explicit RouteComponent(std::string_view componentID);
  Options& options() { return options_; }

  // Registers the component's routes (at run).
  virtual zel::Error Routes() = 0;

  zel::Error OnReady() override;
  zel::Error OnRun() override;

 private:
  std::string componentID_;
  Options options_;
  zel::LoggerPtr logger_;
  std::string objName_;
};

}  // namespace corvane::protocolhandler::http::route
