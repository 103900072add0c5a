#include "platform/ws/link.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace platform::ws {

namespace {

// One listed connection with its ping test (pingTest and pingCount under
// the links' mutex).
struct Entry {
  std::string id;
  std::shared_ptr<Conn> conn;
  std::mutex pingMu;  // one test at a time
  bool pingTest = false;
  int pingCount = 0;
};

}  // namespace

struct Links::State {
  LinkConfig config;
  zel::LoggerPtr logger;
  OnMessage onMessage;

  mutable std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<Entry>> connList;
  // Wakes the waits of Reconnect and of a connection test: the stop and the
  // server's pings.
  std::condition_variable cv;
  bool stopped = false;

  std::shared_ptr<Entry> FindEntry(const std::string& addr) const {
    std::lock_guard lock(mu);
    auto it = connList.find(addr);
    return it == connList.end() ? nullptr : it->second;
  }
};

Links::Links(LinkConfig config, zel::LoggerPtr logger, OnMessage onMessage) : st_(std::make_shared<State>()) {
  st_->config = std::move(config);
  st_->logger = logger ? std::move(logger) : zel::GetDefaultLogger();
  st_->onMessage = std::move(onMessage);
}

Links::~Links() {
  Stop();
  std::unordered_map<std::string, std::shared_ptr<Entry>> list;
  {
    std::lock_guard lock(st_->mu);
    list.swap(st_->connList);
    st_->onMessage = nullptr;
  }
  for (auto& [addr, entry] : list) entry->conn->Close();
}

void Links::Stop() {
  {
    std::lock_guard lock(st_->mu);
    st_->stopped = true;
  }
  st_->cv.notify_all();
}

void Links::Reconnect(const std::string& addr) {
  while (true) {
    {
      std::unique_lock lock(st_->mu);
      if (st_->cv.wait_for(lock, st_->config.period, [this] { return st_->stopped; })) return;
    }
    (void)Ping(addr);
  }
}

zel::Result<std::shared_ptr<Conn>> Links::Connect(const std::string& addr) {
  const std::string url = st_->config.scheme + addr;
  auto entry = std::make_shared<Entry>();
  entry->id = addr;
  std::weak_ptr<State> weakState = st_;
  std::weak_ptr<Entry> weakEntry = entry;

  Handlers h;
  h.onMessage = [weakState, addr](Message m) {
    auto st = weakState.lock();
    if (!st) return;
    OnMessage handler;
    {
      std::lock_guard lock(st->mu);
      handler = st->onMessage;
    }
    if (handler) handler(addr, std::move(m));
  };
  // Counts the server's pings while a test runs; the pong goes out as usual.
  h.onPing = [weakState, weakEntry](std::string_view) {
    auto st = weakState.lock();
    auto e = weakEntry.lock();
    if (!st || !e) return;
    {
      std::lock_guard lock(st->mu);
      if (!e->pingTest) return;
      ++e->pingCount;
    }
    st->cv.notify_all();
  };
  h.onClose = [weakState, weakEntry](const CloseInfo& why) {
    auto st = weakState.lock();
    auto e = weakEntry.lock();
    if (!st || !e) return;
    const Verdict v = Judge(why);
    if (!v.log.empty()) st->logger->Error("%s", v.log);
    std::shared_ptr<Conn> conn;
    {
      std::lock_guard lock(st->mu);
      auto it = st->connList.find(e->id);
      if (it != st->connList.end() && it->second == e) st->connList.erase(it);
      conn = e->conn;
    }
    if (conn) st->logger->Info("device disconnect %s->%s. err: %v", conn->LocalAddr(), conn->RemoteAddr(), why.text);
  };

  auto conn = Dial(url, st_->config.dial, std::move(h));
  if (!conn.ok()) {
    st_->logger->Error("device link fail, addr: %v, error: %v", url, conn.error());
    return conn.error();
  }
  st_->logger->Info("device link success, addr: %v", url);
  {
    std::lock_guard lock(st_->mu);
    entry->conn = *conn;
    // A connection that closed while it was being listed is not listed.
    if (!entry->conn->Closed()) st_->connList[addr] = entry;
  }
  st_->logger->Info("device connect %s->%s", entry->conn->LocalAddr(), entry->conn->RemoteAddr());
  return *conn;
}

bool Links::Ping(const std::string& addr) {
  auto entry = st_->FindEntry(addr);
  if (entry) {
    st_->logger->Debug("connect [%q] exist", addr);
  } else {
    auto conn = Connect(addr);
    if (!conn.ok()) {
      st_->logger->Error("connect: %v, error: %v", addr, conn.error());
      return false;
    }
    entry = st_->FindEntry(addr);
    if (!entry) return false;
  }
  std::lock_guard test(entry->pingMu);
  bool got = false;
  {
    std::unique_lock lock(st_->mu);
    entry->pingCount = 0;
    entry->pingTest = true;
    // A stop ends the wait at once: the program's stop does not wait out
    // the period for a ping.
    st_->cv.wait_for(lock, st_->config.period, [&] { return entry->pingCount > 0 || st_->stopped; });
    got = entry->pingCount > 0;
    entry->pingTest = false;
  }
  st_->logger->Trace("device %q PING test: %v", entry->conn->LocalAddr(), got);
  return got;
}

zel::Error Links::SendMessage(const std::string& addr, std::string data, int messageType) {
  auto entry = st_->FindEntry(addr);
  if (!entry) {
    zel::Error err = zel::Errorf("find conn by addr not found , addr is %+v", addr);
    st_->logger->Error("%v", err);
    return err;
  }
  return entry->conn->SendWait(std::move(data), messageType != 1, st_->config.writeDeadline);
}

zel::Error Links::Disconnect(const std::string& addr) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(st_->mu);
    auto it = st_->connList.find(addr);
    if (it == st_->connList.end()) return {};
    entry = it->second;
    st_->connList.erase(it);
  }
  entry->conn->Close();
  return {};
}

std::shared_ptr<Conn> Links::Find(const std::string& addr) const {
  auto entry = st_->FindEntry(addr);
  return entry ? entry->conn : nullptr;
}

}  // namespace platform::ws
