// A simulated Quorin media server on a UDP socket (normally 127.0.0.1, port
// chosen by the system). It answers what the console sends:
//   probe (tag 128)          one packet of tag 1 with its 144-byte detection record
//   program list (tag 129)   packets of tag 129 with its programs, 141 bytes each,
//                            each record carrying the count of the whole list
//   select (130), take (131), cut/T-bar (132)   recorded as its play state
// and sends packets of its own on request (offline 2, updates 3/5, deletions 6).
//
//   auto server = sim::mediaserver::MediaServer::Start({.programs = {{1, "Intro"}}});
//   uint16_t port = (*server)->Port();
//   (*server)->WaitForRequest([](const Request& r) { return r.tag == 131; }, 2s);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zel/result.h"

namespace sim::mediaserver {

struct Program {
  uint32_t id = 0;
  std::string name{};
  uint8_t isEmpty = 1;  // 1: the program has content
};

struct Options {
  std::string bindIP = "127.0.0.1";
  uint16_t port = 0;
  std::string hostName = "quorin-sim";
  std::string ip{};  // the IP text of the detection record; bindIP when empty
  std::string softName = "QuorinSim";
  std::string softVersion = "1.0.0";
  std::vector<Program> programs{};
  std::size_t programsPerPacket = 14;  // 14 records fit a 2048-byte datagram
  bool answerProbe = true;
};

// One request the server received.
struct Request {
  uint16_t tag = 0;             // the tag of the request's own content (after the prefix)
  std::vector<uint32_t> ids{};  // program ids of select/take/cut requests
  std::string fromIP{};
  uint16_t fromPort = 0;
  bool prefixOK = false;  // the first content was tag 255 with 64 zero bytes
};

struct PlayState {
  int64_t selected = -1;  // last selected program id
  int64_t played = -1;    // last program taken or cut
  uint16_t playTag = 0;   // 131 take, 132 cut / T-bar
};

class MediaServer {
 public:
  static zel::Result<std::unique_ptr<MediaServer>> Start(Options options);
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  uint16_t Port() const { return port_; }
  const Options& options() const { return options_; }

  std::vector<Request> Requests() const;
  PlayState State() const;
  void SetPrograms(std::vector<Program> programs);
  std::vector<Program> Programs() const;
  // While silent the server answers no probe (it falls silent on the network).
  void SetSilent(bool silent);
  // The address the last request came from (empty IP before any).
  std::string PeerIP() const;
  uint16_t PeerPort() const;

  // Waits until a received request matches; false after the time-out.
  bool WaitForRequest(const std::function<bool(const Request&)>& match,
                      std::chrono::milliseconds timeout) const;

  // Packets of the server's own, sent to ip:port.
  zel::Error SendOffline(const std::string& ip, uint16_t port);
  zel::Error SendProgramUpdate(const std::string& ip, uint16_t port, uint16_t tag,
                               const std::vector<Program>& programs);
  zel::Error SendProgramDelete(const std::string& ip, uint16_t port,
                               const std::vector<uint32_t>& ids);
  zel::Error SendRaw(const std::string& ip, uint16_t port, const std::vector<uint8_t>& bytes);

  void Stop();

  // Runs one text command of the control interface and gives its answer
  // ("ok", a text, or "error: ..."). Packets go to the last peer:
  //   offline                     offline packet (tag 2)
  //   update [3|5] id:name ...    program update with these programs
  //   delete id ...               programs deleted (tag 6; none: an empty list)
  //   programs n [prefix]         a new list of n programs "<prefix> i" (ids 1..n)
  //   silence on|off              stop / resume answering probes
  //   state                       "selected <id> played <id> tag <tag> peer <ip:port>"
  std::string Execute(const std::string& line);

  // The 144-byte detection record and the 141-byte program records.
  static std::vector<uint8_t> DetectionValue(const Options& o);
  static std::vector<uint8_t> ProgramValue(const std::vector<Program>& programs, std::size_t first,
                                           std::size_t count, std::size_t total);
  // A server packet: one content of `tag` with `value` (head as the console's codec writes it).
  static std::vector<uint8_t> Packet(uint16_t tag, const std::vector<uint8_t>& value);

 private:
  explicit MediaServer(Options options) : options_(std::move(options)) {}
  void Loop();
  void Handle(const std::vector<uint8_t>& datagram, const std::string& ip, uint16_t port);

  Options options_;
  int fd_ = -1;
  int wake_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Request> requests_;
  PlayState state_;
  bool silent_ = false;
  std::string peerIP_;
  uint16_t peerPort_ = 0;
};

}  // namespace sim::mediaserver
