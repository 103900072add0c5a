// A simulated console: the FPGA and the MCU board (main, MIDI and time-code
// MCU) as the main program sees them over UDP.
//
// The simulator listens where the program sends its requests (the FPGA's and
// the MCU board's address on the program's sendPort), answers every command
// of the FPGA and MCU command sets with plausible data from the state the
// requests set, and sends replies and reports to the program's listening
// port. Tests and people steer it: rules per command (error codes, delays,
// dropped or silent replies, a wrong sequence number), reports on demand (key
// states, lid and power key, knobs, T-bar and faders, source timing, time
// code, input source) and raw datagrams.
//
//   sim::console::ConsoleSim sim({.programPort = listenPort});
//   if (zel::Error err = sim.Start()) ...;
//   config.sendPort = sim.Port();                 // FPGA and MCU board
//   sim.SetRule(sim::console::kMcu, 0xF3020000, {.errorCode = 2});
//   sim.PressKeys({3, 17});                        // key-state report
//   auto lights = sim.Snapshot().lights;
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/common/protocol/model/processor.h"
#include "corvane/common/protocol/udp/frame.h"
#include "zel/result.h"

namespace sim::console {

namespace model = corvane::protocol::model;
namespace pudp = corvane::protocol::udp;
using Bytes = std::vector<uint8_t>;

inline constexpr int kFpga = 0;  // device types
inline constexpr int kMcu = 1;

struct Options {
  // Where the FPGA and the MCU board listen. Port 0 lets the system choose;
  // both use the same port (the program has one sendPort). With the same
  // host both share one socket and are told apart by the frame's device type.
  std::string fpgaHost = "127.0.0.1";
  std::string mcuHost = "127.0.0.1";
  uint16_t port = 0;
  // Where replies and reports go: the program's listening socket.
  std::string programHost = "127.0.0.1";
  uint16_t programPort = 0;
  // Whether a time-code MCU (device index 2) answers.
  bool timeCodeMcu = true;
};

// How the simulator answers one command of one device type.
struct Rule {
  uint16_t errorCode = 0;                   // carried by the reply's first body
  std::vector<uint16_t> extraBodyErrors{};  // further bodies of the same code
  std::chrono::milliseconds delay{0};       // before the reply goes out
  int dropNext = 0;                         // the next n requests get no reply
  bool silent = false;                      // no reply at all
  bool noBodies = false;                    // a reply without request bodies
  std::optional<uint16_t> seq{};            // reply sequence number instead of the request's
  std::optional<Bytes> data{};              // reply data instead of the simulated one
};

struct Transfer {
  model::UpgradeDescribe describe;
  std::map<uint32_t, Bytes> packets;  // by packet index
  // The packets' bytes in index order.
  Bytes Assembled() const;
};

// What the requests have set, and what the simulated processors report.
struct State {
  std::map<std::pair<int, int>, model::LightMcu> lights;       // (MCU index, light index)
  std::map<int, model::MultiLightControlMCU> multiLights;      // by MCU index
  std::map<int, uint8_t> tbarLock;                             // bar index -> enable
  std::map<int, std::pair<uint16_t, uint16_t>> calibration;    // bar index -> (max, min)
  std::map<int, std::pair<uint8_t, uint8_t>> takeOver;         // bar index -> (mode, position)
  std::map<int, uint16_t> barPosition;                         // bar index -> position
  std::map<int, uint8_t> ioLevel;                              // MCU input -> level (1 released)
  std::map<int, model::SmartScreenSourceLayoutParam> windows;  // open windows by number
  std::map<int, uint8_t> fanRatio;                             // fan group -> ratio
  std::vector<model::ICIO> resetLevels;
  std::vector<model::DeviceControl> hwCommands;
  std::optional<model::MCUTimeCodeParam> timeCode;
  std::vector<model::KVMMouseControl> mouse;
  std::vector<model::KeyboardControl> keyboard;
  std::map<uint32_t, Bytes> fpgaRegisters;  // written through the MCU
  uint8_t osd = 0;
  std::optional<uint8_t> noSignal;
  std::map<int, model::SourceTimingMcuData> timings;  // by interface id
  model::SourceState sourceState;
  Bytes serialZone = Bytes(4096, 0);  // the zone of file type 0x300
  std::vector<Transfer> transfers;
  uint8_t fpgaFileIntegrity = 1;
};

// One request as received.
struct Request {
  pudp::Frame frame;
  Bytes raw;
  int DeviceType() const { return frame.FrameBody.DeviceType; }
  int DeviceIndex() const { return frame.FrameBody.DeviceIndex; }
  uint32_t Code() const { return frame.RequestBody.empty() ? 0 : frame.RequestBody[0].CommandCode; }
};

class ConsoleSim {
 public:
  explicit ConsoleSim(Options options = {});
  ~ConsoleSim();
  ConsoleSim(const ConsoleSim&) = delete;
  ConsoleSim& operator=(const ConsoleSim&) = delete;

  zel::Error Start();
  void Stop();

  // The port the FPGA and the MCU board listen on.
  uint16_t Port() const;
  void SetProgramPort(uint16_t port);

  void SetRule(int deviceType, uint32_t code, Rule rule);
  void ClearRules();

  // The requests received so far (in order; the latest 10000), and a wait
  // for the n-th.
  std::vector<Request> Requests() const;
  bool WaitRequests(size_t n, std::chrono::milliseconds timeout) const;
  void ClearRequests();

  State Snapshot() const;
  void Update(const std::function<void(State&)>& change);

  // Device-initiated frames (bit 0x10 set) to the program.
  zel::Error Report(int deviceType, int deviceIndex, uint32_t code, const Bytes& data);
  zel::Error KeyStates(const std::array<uint8_t, 32>& bitmap);   // 0x00060000, main MCU
  zel::Error PressKeys(const std::vector<int>& keys);            // these keys pressed (bit 0), the rest released (1)
  zel::Error IOState(uint8_t index, uint8_t level);              // 0xF1001000, main MCU
  zel::Error Knob(const model::KnobMCUData& knob);               // 0xF3010000, MIDI MCU
  zel::Error Bar(const model::McuBarData& bar);                  // 0xF3020000, MIDI MCU
  zel::Error SourceTiming(const model::SourceTimingMcuData& t);  // 0x01000300, main MCU
  zel::Error TimeCode(const model::MCUReportTime& t);            // 0xE0000001, time-code MCU
  zel::Error InputSource(const model::SourceState& s);           // 0x000B1000, FPGA
  // Any bytes, as one datagram to the program.
  zel::Error SendRaw(const Bytes& datagram);

  // The reply frame the simulator would send for a request (no rule applied).
  pudp::Frame Answer(const pudp::Frame& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The datagram of a frame as a processor sends it (delimiter bytes BB 55).
Bytes EncodeDeviceFrame(const pudp::Frame& frame);
// Decodes a datagram as the program sends it (delimiter bytes 55 BB).
bool DecodeRequest(const Bytes& datagram, pudp::Frame& frame);

// Runs one text command of the control interface and gives its answer:
//   key <n>...        press the keys (bitmap report); "key" alone releases all
//   io <index> <level>  lid and power key report
//   knob <index> <value> [tick]
//   bar <index> <adc>   T-bar (index 0) and faders
//   timing <interface> <hactive> <vactive> <freqx100>
//   timecode <h> <m> <s> <f>
//   source <mvr1> <mvr2> <hdmi>
//   tcreport <type> <status> <h> <m> <s> <f>  a time report with that input and status
//   windows / overlay / tcparam               open MCU windows / OSD and no-signal /
//                                             the last time-code parameters, as text
//   error <fpga|mcu> <code hex> <errorcode>   answer that command with an error
//   silent <fpga|mcu> <code hex>              never answer it
//   clear                                     drop every rule
//   raw <hex bytes>                           one datagram
//   state                                     the state as text
std::string Execute(ConsoleSim& sim, const std::string& line);

}  // namespace sim::console
