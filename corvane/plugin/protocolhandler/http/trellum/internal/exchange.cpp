#include "corvane/plugin/protocolhandler/http/trellum/internal/exchange.h"

#include "corvane/common/protocol/response/code.h"
#include "corvane/common/protocol/response/item_error.h"

namespace corvane::protocolhandler::http::trellum::internal {

namespace response = corvane::protocol::response;

namespace {

zel::Error Prefixed(const std::string& prefix, const zel::Error& err) {
  if (prefix.empty()) return err;
  return zel::Error(prefix + err.Text());
}

}  // namespace

void Log(route::RouteComponent& self, const LogLine& line, std::string_view path,
         const zel::Error& err, uint32_t code) {
  if (line.format.empty() || !self.Logger()) return;
  if (line.args == LogArgs::CodeError) {
    self.Logger()->Log(line.level, line.format, code, err);
  } else if (line.args == LogArgs::PathError) {
    self.Logger()->Log(line.level, line.format, path, err);
  } else {
    self.Logger()->Log(line.level, line.format, err);
  }
}

std::optional<std::string> FindSource(route::RouteComponent& self, Ctx& c, const Steps& steps,
                                      zel::Error& answered, uint32_t code) {
  if (!steps.lookUpSource) return std::string();
  auto source = self.OwnName();
  if (source.ok()) return std::move(source).value();
  Log(self, steps.sourceLog, c.Path(), source.error(), code);
  answered = self.Fail(c, steps.source, Prefixed(steps.sourcePrefix, source.error()));
  return std::nullopt;
}

zel::Reply Send(route::RouteComponent& self, uint32_t code, zel::Any data, std::string source) {
  auto command = self.CommandDispatcher->AllocCommand(code, std::move(data), std::move(source));
  return self.CommandDispatcher->SendCommand(command, self.GetOptions().commandTimeout);
}

zel::Error CodeError(const zel::Reply& reply) {
  const zel::MessagePtr& message = reply.value();
  if (!reply.ok() || !message || message->GetCode() == zel::kReplySuccess) return {};
  const int64_t code = message->GetCode();
  for (const response::ItemError* item : response::AllItems()) {
    if (item->Code == code) return zel::Error(item->Message);
  }
  std::string_view text = response::String(static_cast<response::CODE>(code));
  return zel::Error(std::string(text.empty() ? response::String(response::FAILED) : text));
}

platform::web::Handler Handler(route::RouteComponent& self, uint32_t code, Steps steps,
                               route::DataWriter writer, Parser parse) {
  return [&self, code, steps = std::move(steps), writer = std::move(writer),
          parse = std::move(parse)](Ctx& c) -> zel::Error {
    zel::Error answered;
    auto source = FindSource(self, c, steps, answered, code);
    if (!source) return answered;
    const std::string_view path = c.Path();
    Parsed parsed;
    if (parse) {
      auto result = parse(c);
      if (!result.ok()) {
        Log(self, steps.parseLog, path, result.error(), code);
        return self.Fail(c, steps.parse, Prefixed(steps.parsePrefix, result.error()));
      }
      parsed = std::move(result).value();
    }
    zel::Reply reply = Send(self, code, std::move(parsed.data), std::move(*source));
    const zel::MessagePtr& message = reply.value();
    if (!reply.ok()) {
      Log(self, steps.commandLog, path, reply.error(), code);
      return self.Fail(c, steps.command, reply.error(), message, writer);
    }
    if (zel::Error err = CodeError(reply)) {
      Log(self, steps.commandLog, path, err, code);
      return self.Fail(c, steps.command, err, message, writer, message->GetCode());
    }
    auto json = writer(route::DataOf(message));
    if (!json.ok()) {
      self.Logger()->Error("request %v: %v", path, json.error());
      return route::RouteComponent::AnswerEnvelope(c, static_cast<int64_t>(response::FAILED),
                                                   "null", json.error().Text());
    }
    return route::RouteComponent::AnswerEnvelope(c, static_cast<int64_t>(response::SUCCESS), *json,
                                                 response::String(response::SUCCESS));
  };
}

}  // namespace corvane::protocolhandler::http::trellum::internal
