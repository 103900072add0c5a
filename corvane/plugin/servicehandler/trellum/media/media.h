// The media service component "go.corvane.servicehandler.trellum.media".
//
// Servers: a supported server (its software name contains a configured name)
// is online from its first answer to the probe until an offline packet, more
// than 20 s without an answer, or its deletion. Coming online stores its
// record (data tag 10021) with state 1, drops its stored programs and asks it
// for its program list; going offline stores state 0 and pushes the record.
// Every server is taken as offline at run.
//
// Programs: the program-list answers of a server are gathered from its
// coming online until it goes offline or is deleted (an answer announcing
// more than api::MaxGatheredPrograms programs is dropped); a complete list
// is stored (tag 10022) and the server pushed. Program-list answers of any
// other sender are dropped. Updates and deletions are stored as they come
// and told to the control-panel services.
// The program picked on a panel key is sent to its server as a select
// request; a Take, Cut or T-bar (or a web client) then plays it once.
//
// Requests go to the address the server's packets came from; the address a
// server writes into its detection record is only logged when it differs.
//
// Locks: `onlineLock_` makes the check-and-mark of an online answer and each
// offline pass exclusive; `programLock_` (taken inside it, never the other
// way round) guards the gathered lists; `selectionLock_` guards the picked
// program.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "corvane/common/protocol/model/media.h"
#include "corvane/common/protocol/quorin/frame.h"
#include "corvane/plugin/datacenter/api/datacenter.h"
#include "corvane/plugin/hwcontroller/trellum/media/api/media.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "corvane/plugin/servicehandler/trellum/media/api/media.h"
#include "zel/zel.h"

namespace corvane::servicehandler::trellum::media {

namespace model = protocol::model;
namespace quorin = protocol::quorin;

// "ip:port", the key of a server.
std::string MediaServerAddr(const std::string& ip, int64_t port);
// The IP and port of a key; "" and 0 unless it has exactly one ":". A port
// that is not a decimal number reads as 0.
void MediaServerIPPort(const std::string& key, std::string& ip, int64_t& port);
// The stored form of a program of a server's list: trailing NUL bytes of the
// name removed, inner ones kept.
model::MediaProgram ConvertProgram(const quorin::QuorinProgram& p);
// ceil(total / limit); 1 for no match or a limit of 0 or below.
int64_t TotalPages(int64_t total, int64_t limit);

class Manager final : public zel::Component {
 public:
  zel::Inject<corvane::hwcontroller::trellum::media::api::IMediaHandler> MediaAPI{
      this, "hwcontroller.trellum.media"};
  zel::Inject<corvane::datacenter::api::DataCenter> DataCenter{this, "datacenter"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<corvane::protocolhandler::websocket::websocket::api::WebSocket> Pusher{
      this, "protocolhandler.websocket.websocket"};
  zel::Inject<zel::ICommandDispatcher> CommandDispatcher{this, "commandDispatcher"};
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};

  Manager();
  ~Manager() override;

  // Non-system messages other than commands and events answer "message type
  // is not defined", like events without a handler.
  zel::Reply HandleMessage(const zel::IMessage& message) override;

  // Tests: a logger and a clock (milliseconds since 1970) of their own.
  void SetLogger(zel::LoggerPtr logger) { logger_ = std::move(logger); }
  void SetClock(std::function<int64_t()> nowMs) { nowMs_ = std::move(nowMs); }
  // One pass of the online monitor at the clock's now.
  void CheckOffline();

  // The keys of the servers counted as online.
  std::vector<std::string> OnlineKeys() const;
  // The servers whose program list is being gathered, with the records
  // gathered so far.
  std::map<std::string, size_t> Gathered() const;
  model::MediaProgramInfo SelectedProgram() const;

 protected:
  zel::Reply SystemMessage(const zel::IMessage& message) override;
  zel::Error OnReady() override;
  zel::Error OnShutdown() override;

 private:
  // ---- servers
  zel::Reply HandleOnline(const zel::IMessage& msg);
  zel::Reply HandleOffline(const zel::IMessage& msg);
  zel::Reply MediaServerDetailList(const zel::IMessage& msg);
  zel::Reply DeleteServers(const zel::IMessage& msg);
  // ---- programs
  zel::Reply ProgramReport(const zel::IMessage& msg);
  zel::Reply ProgramUpdate(const zel::IMessage& msg);
  zel::Reply ProgramDelete(const zel::IMessage& msg);
  zel::Reply ProgramPicked(const zel::IMessage& msg);
  zel::Reply Play(const zel::IMessage& msg);
  zel::Reply Unbound(const zel::IMessage& msg);

  zel::Result<const model::QuorinResponse*> ParseMessage(const zel::IMessage& msg);
  // The packet and its program records; the answer to give when the packet
  // fails its intake or decoding or holds no whole record.
  std::optional<zel::Reply> ReadPrograms(const zel::IMessage& msg,
                                         const model::QuorinResponse*& packet,
                                         std::vector<quorin::QuorinProgram>& records);
  bool IsSupport(const std::string& softName);
  zel::Error ReportMediaServerInfo(const std::vector<model::MediaServerDetail>& servers);
  // Stores the record and asks for the programs (onlineLock_ held). `stored`
  // tells whether the record went in.
  zel::Error MediaServerOnline(const model::QuorinDetectionInfo& info, const std::string& ip,
                               bool& stored);
  void MediaServerOffline(const std::vector<std::string>& keys);
  // Forgets the program list gathered for the server at `key`, whose
  // further program-list answers are then dropped.
  void DropGathered(const std::string& key);
  zel::Result<std::vector<model::MediaServerDetail>> GetMediaServerList(
      const model::MediaServerQuery& query);
  zel::Result<std::vector<model::MediaServerDetail>> ServersAt(const std::string& ip,
                                                               int64_t port);
  zel::Result<int64_t> SaveMediaServer(const model::MediaServerDetail& server);
  zel::Error SaveServerPrograms(int64_t serverID, const std::vector<model::MediaProgram>& programs);
  zel::Error DeletePrograms(int64_t serverID, const std::vector<int64_t>& ids);
  void PushServerAt(const std::string& ip, int64_t port);
  zel::Error SendEvent(uint32_t code, zel::Any data, std::string source);
  void ResetSelectedProgram();
  void Monitor();
  int64_t Now() const;
  std::string Source() const;

  zel::LoggerPtr logger_;
  std::function<int64_t()> nowMs_;

  // Server key -> time of the last online answer (ms since 1970).
  mutable std::mutex timesMu_;
  std::map<std::string, int64_t> mediaServerOnlineTime_;
  // Online servers whose program request failed: asked again on their next
  // answer.
  std::set<std::string> programsPending_;

  std::mutex onlineLock_;
  mutable std::mutex programLock_;
  std::map<std::string, std::vector<quorin::QuorinProgram>> receivedPrograms_;

  mutable std::mutex selectionLock_;
  model::MediaProgramInfo selectedProgram_;

  std::mutex stopMu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  std::atomic<bool> monitorRunning_{false};
  bool monitorDone_ = true;
};

std::shared_ptr<zel::IMessageHandler> New();

// "go.corvane.servicehandler.trellum.media" 0.0.1; a new Manager per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::trellum::media
