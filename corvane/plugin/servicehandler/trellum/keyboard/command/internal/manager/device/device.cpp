#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/device/device.h"

#include <string>
#include <vector>

#include "corvane/common/protocol/model/console.h"
#include "zel/format.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::device {

namespace key = corvane::protocol::key;

namespace {

// The applications whose start or stop the panel follows.
constexpr int64_t ServiceOfTessil = 1;
constexpr int64_t ServiceOfVRQ = 5;
constexpr int64_t ServiceOfFactory = 7;

const std::vector<model::KeyEvent>* KeyEvents(const zel::Any& data,
                                              std::vector<model::KeyEvent>& converted) {
  if (const auto* v = zel::AnyCast<std::vector<model::KeyEvent>>(data)) return v;
  if (const auto* l = zel::AnyCast<zel::List<model::KeyEvent>>(data)) {
    converted.assign(l->begin(), l->end());
    return &converted;
  }
  return nullptr;
}

}  // namespace

Device::Device(std::shared_ptr<Common> common)
    : KeyHandler(common),
      screen_(common),
      layer_(common),
      input_(common),
      function_(common),
      midi_(common),
      preset_(common),
      media_(common) {}

Device::~Device() { Shutdown(); }

zel::Reply Device::HandleKeyEvent(const zel::IMessage& message) {
  const auto& log = common_->Logger();
  if (!common_->keyEventState.IsSupportTrigger()) {
    log->Info("current device not support key event, don't handle key event, KeyEventState is %+v",
              common_->keyEventState.Text());
    return zel::NoReply();
  }
  std::vector<model::KeyEvent> converted;
  const auto* events = KeyEvents(message.GetData(), converted);
  if (events == nullptr) {
    zel::Error err("assert zel message to []model.KeyEvent failed");
    log->Error("%v", err);
    return zel::NoReply(err);
  }
  log->Info("keyEvents:%+v", *events);

  Action action = key::InvalidAction;
  int64_t k = -1;
  int64_t operation = 0;
  if (events->size() == 1) {
    const model::KeyEvent& e = events->front();
    common_->HandlePressAndRelease(e.Key, e.Type);
    auto a = common_->key.GetSingleAction(e.Key, e.Type, model::LayerMode);
    if (a.ok()) {
      action = *a;
    } else {
      log->Error("get single action err:%v", a.error());
    }
    k = e.Key;
    operation = e.Type;
  } else if (events->size() > 1) {
    std::string combination;
    for (const model::KeyEvent& e : *events) {
      auto a = common_->key.GetSingleAction(e.Key, e.Type, model::LayerMode);
      if (!a.ok()) {
        log->Error("get single action err:%v", a.error());
        return zel::NoReply(a.error());
      }
      if (!combination.empty()) combination += ",";
      combination += std::to_string(static_cast<int64_t>(*a));
    }
    auto a = common_->key.GetMultiAction(combination);
    if (!a.ok()) {
      log->Error("get multi action err:%v", a.error());
      return zel::NoReply(a.error());
    }
    action = *a;
  }
  log->Info("key trigger action is %+v", static_cast<int64_t>(action));
  if (isAgingTest.load() || isOpenVrq.load()) {
    log->Info("current state is aging test or open vrq");
    return zel::NoReply();
  }
  BoardCastKeyEvent(k, action, operation);
  return zel::NoReply();
}

void Device::BoardCastKeyEvent(int64_t k, Action action, int64_t operation) {
  HandleAction(k, action);
  screen_.HandleAction(k, action);
  layer_.HandleAction(k, action);
  input_.HandleAction(k, action);
  function_.HandleAction(k, operation, action);
  midi_.HandleAction(k, action);
  media_.HandleAction(k, action);
  preset_.HandleAction(k, action);
}

zel::Reply Device::HandleServiceOpenClose(const zel::IMessage& message) {
  model::OpenCloseService service{};
  if (const auto* s = zel::AnyCast<model::OpenCloseService>(message.GetData())) service = *s;
  switch (service.ServiceID) {
    case ServiceOfTessil:
      midi_.isOpenTessil.store(service.Action);
      break;
    case ServiceOfVRQ:
      isOpenVrq.store(service.Action);
      break;
    case ServiceOfFactory:
      isAgingTest.store(service.Action);
      midi_.isAgingTest.store(service.Action);
      break;
    default:
      break;
  }
  return zel::NoReply();
}

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::device
