// Events: posted events go through one queue and one thread per receiving
// object, so each receiver sees its events in posting order and a slow
// receiver holds up nobody else.
#include <condition_variable>
#include <deque>
#include <thread>

#include "message_impl.h"
#include "runtime.h"
#include "zel/format.h"
#include "zel/logger.h"

namespace zel::internal {

struct EventDispatcher::Queue {
  std::string name;
  IMessageHandler* handler = nullptr;
  std::mutex mu;
  std::condition_variable wake;
  std::condition_variable finished;
  std::deque<MessagePtr> items;
  bool closing = false;
  bool abandoned = false;  // the dispatcher is gone: deliver nothing more
  bool started = false;
  bool done = false;

  // Called with `mu` held.
  void StartLocked(const std::shared_ptr<Queue>& self) {
    started = true;
    std::thread([self] { self->Loop(); }).detach();
  }

  void Loop() {
    std::unique_lock lock(mu);
    for (;;) {
      wake.wait(lock, [this] { return closing || !items.empty(); });
      if (items.empty() || abandoned) break;  // closing and drained, or abandoned
      MessagePtr message = std::move(items.front());
      items.pop_front();
      lock.unlock();
      Reply reply = SafeHandle(*handler, *message);
      if (!reply.ok()) {
        DefaultLogger().Warn("event %d to %s: %v", message->GetCode(), name, reply.error());
      }
      message.reset();
      lock.lock();
    }
    done = true;
    finished.notify_all();
  }
};

EventDispatcher::~EventDispatcher() {
  Close(std::chrono::milliseconds(0));
  // Receivers may be destroyed with the dispatcher; their queues must not
  // reach them any more.
  for (auto& [name, q] : queues_) {
    std::lock_guard lock(q->mu);
    q->abandoned = true;
    q->items.clear();
  }
}

std::shared_ptr<EventDispatcher::Queue> EventDispatcher::QueueFor(const std::string& name,
                                                                  IMessageHandler* handler) {
  auto& queue = queues_[name];
  if (!queue) {
    queue = std::make_shared<Queue>();
    queue->name = name;
    queue->handler = handler;
  }
  return queue;
}

Error EventDispatcher::RegisterHandler(uint32_t code, std::string_view objectName) {
  auto found = objects_.FindObject(objectName);
  if (!found.ok()) return Errorf("register event %d: %v", code, found.error());
  std::unique_lock lock(mu_);
  auto& list = receivers_[code];
  for (const auto& r : list) {
    if (r.name == objectName) return {};
  }
  std::string name(objectName);
  QueuedReceiver r;
  r.name = name;
  r.handler = found.value().get();
  r.queue = QueueFor(name, r.handler);
  list.push_back(std::move(r));
  return {};
}

Error EventDispatcher::UnregisterHandler(uint32_t code, std::string_view objectName) {
  std::unique_lock lock(mu_);
  auto it = receivers_.find(code);
  if (it != receivers_.end()) {
    auto& list = it->second;
    for (auto r = list.begin(); r != list.end(); ++r) {
      if (r->name == objectName) {
        list.erase(r);
        return {};
      }
    }
  }
  return Errorf("event %d is not registered by %s", code, objectName);
}

EventPtr EventDispatcher::AllocEvent(uint32_t code, Any data, std::string source) {
  return std::make_shared<Message>(kMessageTypeEvent, code, std::move(data), std::move(source));
}

Error EventDispatcher::PostEvent(const EventPtr& event) {
  if (!event) return Error("post of no event");
  MessagePtr message = AsMessage(event);
  std::shared_lock lock(mu_);
  if (closed_) return Errorf("post event %d: event dispatcher is stopped", event->GetCode());
  auto it = receivers_.find(event->GetCode());
  if (it == receivers_.end()) return {};
  for (const auto& r : it->second) {
    if (!IsTarget(*message, r.name)) continue;
    std::lock_guard qlock(r.queue->mu);
    r.queue->items.push_back(message);
    if (!r.queue->started) r.queue->StartLocked(r.queue);
    r.queue->wake.notify_one();
  }
  return {};
}

Error EventDispatcher::SendEvent(const EventPtr& event, DeliveryPolicy policy) {
  if (!event) return Error("send of no event");
  MessagePtr message = AsMessage(event);
  std::vector<Receiver> receivers;
  {
    std::shared_lock lock(mu_);
    auto it = receivers_.find(event->GetCode());
    if (it != receivers_.end()) receivers.assign(it->second.begin(), it->second.end());
  }
  return DeliverEach(receivers, *message, policy);
}

bool EventDispatcher::Close(std::chrono::milliseconds timeout) {
  std::vector<std::shared_ptr<Queue>> queues;
  {
    std::unique_lock lock(mu_);
    closed_ = true;
    for (auto& [name, q] : queues_) queues.push_back(q);
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool all = true;
  for (auto& q : queues) {
    std::unique_lock lock(q->mu);
    q->closing = true;
    q->wake.notify_all();
    if (!q->started) continue;
    if (!q->finished.wait_until(lock, deadline, [&q] { return q->done; })) all = false;
  }
  return all;
}

}  // namespace zel::internal
