#include "corvane/plugin/protocolhandler/http/route/route.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <vector>

#include "corvane/common/protocol/response/code.h"
#include "corvane/common/protocol/response/envelope.h"
#include "corvane/common/protocol/response/item_error.h"

namespace corvane::protocolhandler::http::route {

namespace response = corvane::protocol::response;

namespace detail {

zel::Result<std::string> WriteCommon(const zel::Any& data) {
  std::optional<std::string> out;
  TryWrite<zel::json::Value>(data, out);
  TryWrite<std::string>(data, out);
  TryWrite<bool>(data, out);
  TryWrite<int>(data, out);
  TryWrite<int64_t>(data, out);
  TryWrite<int32_t>(data, out);
  TryWrite<uint32_t>(data, out);
  TryWrite<uint64_t>(data, out);
  TryWrite<uint8_t>(data, out);
  TryWrite<double>(data, out);
  TryWrite<float>(data, out);
  TryWrite<response::EmptyData>(data, out);
  TryWrite<std::vector<std::string>>(data, out);
  TryWrite<zel::List<std::string>>(data, out);
  TryWrite<std::vector<int64_t>>(data, out);
  TryWrite<zel::Error>(data, out);
  if (out) return std::move(*out);
  return zel::Errorf("reply data of type %s has no JSON form",
                     zel::internal::TypeName(data.type()));
}

}  // namespace detail

const zel::Any& DataOf(const zel::MessagePtr& reply) {
  static const zel::Any kNone;
  return reply ? reply->GetData() : kNone;
}

namespace {

// {"code":C,"data":D,"message":"M"}: the keys are fixed, so only the code and
// the message need writing.
void AppendEnvelope(std::string& out, int64_t code, std::string_view dataJson,
                    std::string_view message) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, code).ptr;
  out.reserve(out.size() + 40 + dataJson.size() + message.size());
  out += "{\"code\":";
  out.append(digits, end);
  out += ",\"data\":";
  out += dataJson;
  out += ",\"message\":";
  zel::json::AppendQuoted(out, message);
  out += '}';
}

}  // namespace

std::string EnvelopeText(int64_t code, std::string_view dataJson, std::string_view message) {
  std::string out;
  AppendEnvelope(out, code, dataJson, message);
  return out;
}

namespace {

// The message of a reply that failed by its code alone: the shared error
// item's text, or the code's text, or "failed".
std::string CodeMessage(uint32_t code) {
  for (const response::ItemError* item : response::AllItems()) {
    if (item->Code == static_cast<int64_t>(code)) return item->Message;
  }
  std::string_view text = response::String(static_cast<response::CODE>(code));
  return text.empty() ? std::string(response::String(response::FAILED)) : std::string(text);
}

}  // namespace

RouteComponent::RouteComponent(std::string_view componentID) : componentID_(componentID) {}

zel::Reply RouteComponent::HandleMessage(const zel::IMessage& message) {
  const uint32_t type = message.GetType();
  switch (options_.entry) {
    case EntryForm::Tables:
      return zel::Component::HandleMessage(message);
    case EntryForm::TablesEventsUndefined:
      if (type == zel::kMessageTypeEvent) return zel::NoReply(zel::Error(kMessageTypeUndefined));
      return zel::Component::HandleMessage(message);
    case EntryForm::Plain:
      if (type == zel::kMessageTypeSystem) return SystemMessage(message);
      break;
    case EntryForm::CodeOnly: {
      const uint32_t code = message.GetCode();
      if (type == zel::kMessageTypeSystem &&
          (code == zel::kSystemReady || code == zel::kSystemRun || code == zel::kSystemInit))
        return SystemMessage(message);
      break;
    }
  }
  return zel::NoReply(zel::Error(kMessageTypeUndefined));
}

zel::Error RouteComponent::OnReady() {
  if (options_.logger == LoggerKind::Named || options_.source == SourceKind::Kept) {
    auto name = zel::GetObjectName(this);
    if (!name.ok()) return name.error();
    if (options_.source == SourceKind::Kept) objName_ = *name;
    if (options_.logger == LoggerKind::Named) {
      auto logger = options_.loggerName.empty()
                        ? zel::GetLogger(componentID_, *name)
                        : zel::GetLogger(options_.loggerName, options_.loggerName);
      if (!logger.ok()) return logger.error();
      logger_ = *logger;
      return {};
    }
  }
  logger_ = zel::GetDefaultLogger();
  return {};
}

zel::Error RouteComponent::OnRun() { return Routes(); }

zel::Result<std::string> RouteComponent::Source() const {
  switch (options_.source) {
    case SourceKind::LookUp:
      return OwnName();
    case SourceKind::Kept:
      return objName_;
    case SourceKind::Empty:
      break;
  }
  return std::string();
}

zel::Result<std::string> RouteComponent::OwnName() const {
  // Fixed once the runtime has made the object: no table search per request.
  if (!ObjName().empty()) return ObjName();
  return zel::GetObjectName(this);
}

zel::Error RouteComponent::Answer(Ctx& c, const std::string& envelope) {
  c.Status(200);
  return c.SendJSON(envelope);
}

zel::Error RouteComponent::AnswerEnvelope(Ctx& c, int64_t code, std::string_view dataJson,
                                          std::string_view message) {
  // Built in the thread's reused buffer: the answer copies it.
  thread_local std::string envelope;
  envelope.clear();
  AppendEnvelope(envelope, code, dataJson, message);
  c.Status(200);
  return c.SendJSON(envelope);
}

zel::Error RouteComponent::Exchange(Ctx& c, uint32_t code, zel::Any data, const std::string& source,
                                    const DataWriter& writer) {
  auto command = CommandDispatcher->AllocCommand(code, std::move(data), source);
  zel::Reply reply = CommandDispatcher->SendCommand(command, options_.commandTimeout);
  const zel::MessagePtr& message = reply.value();
  if (!reply.ok()) {
    logger_->Error(options_.failures.commandLog, code, reply.error());
    return Fail(c, options_.failures.command, reply.error(), message, writer);
  }
  if (message && message->GetCode() != static_cast<uint32_t>(response::SUCCESS)) {
    // A failure told by the reply's code alone.
    zel::Error err(CodeMessage(message->GetCode()));
    logger_->Error(options_.failures.commandLog, code, err);
    return Fail(c, options_.failures.command, err, message, writer, message->GetCode());
  }
  auto json = writer(DataOf(message));
  if (!json.ok()) {
    logger_->Error(options_.failures.commandLog, code, json.error());
    return AnswerEnvelope(c, static_cast<int64_t>(response::FAILED), "null", json.error().Text());
  }
  return AnswerEnvelope(c, static_cast<int64_t>(response::SUCCESS), *json,
                        response::String(response::SUCCESS));
}

zel::Error RouteComponent::ExchangeAnyCode(Ctx& c, uint32_t code, zel::Any data, const std::string& source,
                                           const DataWriter& writer, const Failure& failure,
                                           const std::function<void(const zel::Error&)>& log) {
  auto command = CommandDispatcher->AllocCommand(code, std::move(data), source);
  zel::Reply reply = CommandDispatcher->SendCommand(command, options_.commandTimeout);
  const zel::MessagePtr& message = reply.value();
  if (!reply.ok()) {
    if (log) log(reply.error());
    return Fail(c, failure, reply.error(), message, writer);
  }
  auto json = writer(zel::IsStandInReply(message) ? DataOf(nullptr) : DataOf(message));
  if (!json.ok()) {
    logger_->Error(options_.failures.commandLog, code, json.error());
    return AnswerEnvelope(c, static_cast<int64_t>(response::FAILED), "null", json.error().Text());
  }
  return AnswerEnvelope(c, static_cast<int64_t>(response::SUCCESS), *json, response::String(response::SUCCESS));
}

zel::Error RouteComponent::Fail(Ctx& c, const Failure& failure, const zel::Error& err,
                                const zel::MessagePtr& given, const DataWriter& writer,
                                std::optional<int64_t> code) {
  const int64_t failed = static_cast<int64_t>(response::FAILED);
  // The dispatcher's stand-in for a reply the service never gave is no reply.
  const zel::MessagePtr reply = zel::IsStandInReply(given) ? nullptr : given;
  switch (failure.form) {
    case Failure::Form::NoEnvelope:
      return err;
    case Failure::Form::Inline:
      return AnswerEnvelope(c, code.value_or(failed), zel::json::Marshal(err),
                            response::String(response::FAILED));
    case Failure::Form::WithCode: {
      int64_t c2 = failure.code;
      if (failure.replyCode) c2 = reply ? static_cast<int64_t>(reply->GetCode()) : failed;
      return AnswerEnvelope(c, code.value_or(c2), "{}", err.Text());
    }
    case Failure::Form::Failed:
      break;
  }
  std::string data = "null";
  switch (failure.data) {
    case Failure::Data::Null:
      break;
    case Failure::Data::EmptyObject:
      data = "{}";
      break;
    case Failure::Data::Text:
      data = zel::json::Marshal(failure.text);
      break;
    case Failure::Data::Number500:
      data = "500";
      break;
    case Failure::Data::ReplyData:
      if (reply) {
        auto json = writer(reply->GetData());
        if (json.ok()) data = std::move(json).value();
      }
      break;
    case Failure::Data::ReplyMessage:
      if (reply) {
        auto json = writer(reply->GetData());
        data = "{\"code\":" + std::to_string(reply->GetCode()) +
               ",\"data\":" + (json.ok() ? *json : std::string("null")) + "}";
      }
      break;
  }
  return AnswerEnvelope(c, code.value_or(failed), data, err.Text());
}

}  // namespace corvane::protocolhandler::http::route
