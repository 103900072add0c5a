#include "sim/console/console_sim.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "zel/format.h"

namespace sim::console {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
namespace binary = corvane::protocol::binary;

template <class T>
Bytes Pack(const T& value) {
  binary::ByteWriter w;
  binary::PutFixed(w, value);
  return std::move(w).Take();
}

template <class T>
T Unpack(const Bytes& data) {
  T value{};
  Bytes padded = data;
  padded.resize(std::max(padded.size(), binary::FixedSize<T>), 0);
  binary::ByteReader r(padded);
  (void)binary::ReadFixed(r, value);
  return value;
}

constexpr size_t kPacketSize = 256;
constexpr size_t kMaxKept =
    10000;  // requests kept for Requests()  // bytes per packet of the serial-number zone

}  // namespace

Bytes Transfer::Assembled() const {
  Bytes out;
  for (const auto& [index, bytes] : packets) out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

Bytes EncodeDeviceFrame(const pudp::Frame& frame) {
  auto bytes = pudp::EncodeUDPFrame(frame);
  if (!bytes.ok()) return {};
  Bytes out = std::move(*bytes);
  // The processors' delimiter is the program's with its bytes swapped; the
  // byte sum, and so the checksum, stays the same.
  std::swap(out[0], out[1]);
  return out;
}

bool DecodeRequest(const Bytes& datagram, pudp::Frame& frame) {
  if (datagram.size() < 2) return false;
  Bytes swapped = datagram;
  std::swap(swapped[0], swapped[1]);
  if (swapped[0] != 0xBB || swapped[1] != 0x55) return false;
  return pudp::DecodeUDPFrame(swapped, frame);
}

struct ConsoleSim::Impl {
  Options options;
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::unique_ptr<udp::socket>> sockets;
  std::thread thread;                // timers of delayed replies
  std::vector<std::thread> readers;  // one per socket
  std::atomic<bool> stopping{false};
  std::mutex sendMu;
  uint16_t port = 0;

  mutable std::mutex mu;
  mutable std::condition_variable received;
  std::map<std::pair<int, uint32_t>, Rule> rules;
  std::vector<Request> requests;  // the latest kMaxKept
  size_t receivedCount = 0;       // since the last ClearRequests
  State state;
  uint16_t reportSeq = 1;

  explicit Impl(Options o) : options(std::move(o)) {}

  udp::endpoint Program() const {
    std::lock_guard lock(mu);
    return {asio::ip::make_address(options.programHost), options.programPort};
  }

  // One blocking reader per socket: the shortest way from a request to its
  // reply.
  void ReadLoop(udp::socket& socket) {
    Bytes buf(4096);
    while (!stopping) {
      udp::endpoint from;
      boost::system::error_code ec;
      size_t n = socket.receive_from(asio::buffer(buf), from, 0, ec);
      if (stopping) return;
      if (ec || n == 0) continue;
      Handle(socket, Bytes(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n)));
    }
  }

  void SendTo(udp::socket& socket, const Bytes& bytes) {
    std::lock_guard lock(sendMu);
    boost::system::error_code ec;
    socket.send_to(asio::buffer(bytes), Program(), 0,
                   ec);  // a lost reply is the program's time-out
  }

  void Handle(udp::socket& socket, const Bytes& raw) {
    pudp::Frame request;
    if (!DecodeRequest(raw, request)) return;
    std::optional<Rule> rule;
    {
      std::lock_guard lock(mu);
      requests.push_back({request, raw});
      ++receivedCount;
      // A long run keeps only the latest requests.
      if (requests.size() > kMaxKept)
        requests.erase(requests.begin(), requests.begin() + kMaxKept / 2);
      received.notify_all();
      auto it = rules.find({request.FrameBody.DeviceType, request.RequestBody.front().CommandCode});
      if (it != rules.end()) {
        if (it->second.dropNext > 0) {
          --it->second.dropNext;
          return;
        }
        rule = it->second;
      }
    }
    if (((request.FrameBody.Mix >> pudp::NeedReplyBit) & 1) == 0) {
      (void)Answer(request);  // the state still changes
      return;
    }
    if (request.FrameBody.DeviceType == kMcu &&
        request.FrameBody.DeviceIndex == pudp::DeviceIndexOfTimeMCU && !options.timeCodeMcu) {
      return;
    }
    if (rule && rule->silent) return;
    pudp::Frame reply = Answer(request);
    if (rule) Apply(*rule, reply);
    auto bytes = std::make_shared<Bytes>(EncodeDeviceFrame(reply));
    auto send = [this, &socket, bytes] { SendTo(socket, *bytes); };
    if (rule && rule->delay.count() > 0) {
      auto timer = std::make_shared<asio::steady_timer>(io, rule->delay);
      timer->async_wait([timer, send](boost::system::error_code ec) {
        if (!ec) send();
      });
    } else {
      send();
    }
  }

  pudp::Frame Answer(const pudp::Frame& request) {
    pudp::Frame reply;
    reply.Head = request.Head;
    reply.FrameBody = request.FrameBody;
    // A reply keeps the device type and drops the request's reply and mode bits.
    reply.FrameBody.Mix = request.FrameBody.DeviceType;
    std::lock_guard lock(mu);
    for (const pudp::FrameRequestBody& body : request.RequestBody) {
      pudp::FrameRequestBody out;
      out.CommandCode = body.CommandCode;
      out.ErrorCode = 0;
      out.Data = Reply(request.FrameBody.DeviceType, request.FrameBody.DeviceIndex, body);
      reply.RequestBody.push_back(std::move(out));
    }
    return reply;
  }

  static void Apply(const Rule& rule, pudp::Frame& reply) {
    if (rule.data && !reply.RequestBody.empty()) reply.RequestBody.front().Data = *rule.data;
    if (!reply.RequestBody.empty()) reply.RequestBody.front().ErrorCode = rule.errorCode;
    for (uint16_t code : rule.extraBodyErrors) {
      pudp::FrameRequestBody body;
      body.CommandCode = reply.RequestBody.empty() ? 0 : reply.RequestBody.front().CommandCode;
      body.ErrorCode = code;
      reply.RequestBody.push_back(body);
    }
    if (rule.noBodies) reply.RequestBody.clear();
    if (rule.seq) reply.Head.FrameSeqNumber = *rule.seq;
  }

  // The simulated processors: the reply data of one request body, with the
  // state the request sets.
  Bytes Reply(int type, int index, const pudp::FrameRequestBody& body) {
    const Bytes& d = body.Data;
    State& s = state;
    if (type == kFpga) {
      switch (body.CommandCode) {
        case 0x000B0000:
          if (d.size() == binary::FixedSize<model::FPGASelfCheckInfo>) {
            model::FPGASelfCheckInfo info{};
            info.DeviceTemperature = 0x9A00;
            info.DeviceVoltage = 0x5500;
            info.VccAux = 0x9900;
            info.VccBram = 0x5500;
            info.FPGAVersionInfo = {1, 2, 3, 4, 5, 0, 24, 6, 18, 10};
            info.DDRState = 1;
            info.SrcCStable = 1;
            info.SrcDStable = 1;
            return Pack(info);
          } else {
            model::FpgaState st{};
            st.Temperature = 0x9A00;
            st.VoltageVccInt = 0x5500;
            st.VoltageVccAux = 0x9900;
            st.VoltageVccBram = 0x5500;
            st.Version = {1, 2, 3, 4};
            st.DateYear = 24;
            st.DateMonth = 6;
            st.DateDay = 18;
            st.DDRState = 1;
            st.ClockSignal = 1;
            st.ClockFrequency = 148500000;
            st.RGMIISignal = 1;
            st.PLLLock = 1;
            return Pack(st);
          }
        case 0x000B1000:
          return Pack(s.sourceState);
        case 0x00201000:
          s.osd = d.empty() ? 0 : d[0];
          return d;
        case 0x00201020:
          s.noSignal = d.empty() ? 0 : d[0];
          return d;
        default:
          return d;
      }
    }
    switch (body.CommandCode) {
      case 0xF3020001: {
        auto lock = Unpack<model::LockTBarMcuData>(d);
        s.tbarLock[lock.Index] = lock.Enable;
        return d;
      }
      case 0xF3020002: {
        s.calibration[d.empty() ? 0 : d[0]] = {
            static_cast<uint16_t>(d.size() >= 3 ? d[1] | d[2] << 8 : 0),
            static_cast<uint16_t>(d.size() >= 5 ? d[3] | d[4] << 8 : 0)};
        return d;
      }
      case 0xF3020003:
        if (d.size() >= 3) s.takeOver[d[0]] = {d[1], d[2]};
        return d;
      case 0xF3020000: {
        uint8_t bar = d.empty() ? 0 : d[0];
        return Pack(model::BarPositionMcu{.Index = bar, .Position = s.barPosition[bar]});
      }
      case 0xF1001000: {
        uint8_t input = d.empty() ? 0 : d[0];
        auto level = s.ioLevel.try_emplace(input, uint8_t{1}).first->second;
        return Pack(model::IOStateRes{.Index = input, .Level = level});
      }
      case 0x00000001: {
        auto req = Unpack<model::DeviceCheckInfoRequest>(d);
        if (req.SectionType == model::SectionTypeOfPower) {
          model::DevicePowerInfo p{};
          p.DeviceIndex = req.DeviceIndex;
          p.SectionType = req.SectionType;
          p.SectionIndex = req.SectionIndex;
          const std::string company = "SIMPOWER";
          const std::string version = "V1.0.0";
          std::copy(company.begin(), company.end(), p.Company.begin());
          std::copy(version.begin(), version.end(), p.Version.begin());
          p.InputVol = 2200;
          p.OutputVol = 1200;
          p.InputCur = 150;
          p.OutputCur = 300;
          return Pack(p);
        }
        model::DeviceCheckInfo info{};
        info.DeviceIndex = req.DeviceIndex;
        info.SectionType = req.SectionType;
        info.SectionIndex = req.SectionIndex;
        info.Year = 2024;
        info.Month = 6;
        info.Day = 18;
        info.Hour = 10;
        info.Type = 1;
        info.Reserve[0] = 1;  // version 1.2.3
        info.Reserve[1] = 2;
        info.Reserve[2] = 3;
        return Pack(info);
      }
      case 0xE1000000:
        s.mouse.push_back(Unpack<model::KVMMouseControl>(d));
        return d;
      case 0xE1000002:
        s.keyboard.push_back(Unpack<model::KeyboardControl>(d));
        return d;
      case 0xF0000000: {
        auto light = Unpack<model::LightMcu>(d);
        s.lights[{index, light.Index}] = light;
        return d;
      }
      case 0xF0000001:
        s.multiLights[index] = Unpack<model::MultiLightControlMCU>(d);
        return d;
      case 0xF1000000:
        s.resetLevels.push_back(Unpack<model::ICIO>(d));
        return d;
      case 0x00000005:
        s.hwCommands.push_back(Unpack<model::DeviceControl>(d));
        return d;
      case 0xF3000000: {
        auto fan = Unpack<model::FanSpeed>(d);
        s.fanRatio[fan.Index] = fan.Ratio;
        return d;
      }
      case 0xE0000000:
        s.timeCode = Unpack<model::MCUTimeCodeParam>(d);
        return d;
      case 0x40000000: {
        auto window = Unpack<model::SmartScreenSourceLayoutParam>(d);
        if (window.Switch != 0) {
          s.windows[window.Index] = window;
        } else {
          s.windows.erase(window.Index);
        }
        return d;
      }
      case 0xA0000000: {
        auto reg = Unpack<model::SmartScreenCloseLogoParam>(d);
        s.fpgaRegisters[reg.FPGAAddr] = Bytes{reg.Data};
        return d;
      }
      case 0x01000300: {
        uint8_t id = d.empty() ? 0 : d[0];
        auto it = s.timings.find(id);
        model::SourceTimingMcuData t{};
        if (it != s.timings.end()) {
          t = it->second;
        } else {
          t = {.InterfaceID = id,
               .HTotal = 2200,
               .HActive = 1920,
               .HSync = 44,
               .HFrontPorch = 88,
               .VTotal = 1125,
               .VActive = 1080,
               .VSync = 5,
               .VFrontPorch = 4,
               .FreqX100 = 6000,
               .HSyncPolarity = 1,
               .VSyncPolarity = 1,
               .PreDeNum = 0};
        }
        t.InterfaceID = id;
        return Pack(t);
      }
      case 0x02000100:
        s.transfers.push_back({Unpack<model::UpgradeDescribe>(d), {}});
        return d;
      case 0x02000400: {
        auto pkg = model::UpgradeSinglePackage::Decode(d);
        if (pkg.ok() && !s.transfers.empty()) {
          Transfer& t = s.transfers.back();
          t.packets[pkg->Index] = Bytes(pkg->RAM.begin(), pkg->RAM.end());
          if (t.describe.FileType == model::FileTypeSNFile) {
            const size_t at = static_cast<size_t>(pkg->Index) * kPacketSize;
            if (at < s.serialZone.size()) {
              const size_t n = std::min(pkg->RAM.size(), s.serialZone.size() - at);
              std::copy_n(pkg->RAM.begin(), n, s.serialZone.begin() + static_cast<ptrdiff_t>(at));
            }
          }
        }
        return {};
      }
      case 0x02000401: {
        auto req = Unpack<model::FileZoneReceiveReq>(d);
        model::FileZoneReceiveRes res{};
        res.Addr = req.Addr;
        res.Len = std::min<uint32_t>(req.Len, 255);
        for (uint32_t i = 0; i < res.Len && req.Addr + i < s.serialZone.size(); ++i) {
          res.RAM[i] = s.serialZone[req.Addr + i];
        }
        return Pack(res);
      }
      case 0x02000101: {
        binary::ByteWriter w;
        w.Put<uint32_t>(model::UpgradeFileTypeFpga);
        w.Put<uint16_t>(0);
        w.Put<uint8_t>(s.fpgaFileIntegrity);
        w.Put<uint32_t>(0x5A5A5A5A);
        return std::move(w).Take();
      }
      default:
        return d;
    }
  }
};

ConsoleSim::ConsoleSim(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

ConsoleSim::~ConsoleSim() { Stop(); }

zel::Error ConsoleSim::Start() {
  Impl& m = *impl_;
  if (m.thread.joinable()) return zel::Error("console simulator already started");
  std::vector<std::string> hosts{m.options.fpgaHost};
  if (m.options.mcuHost != m.options.fpgaHost) hosts.push_back(m.options.mcuHost);
  uint16_t port = m.options.port;
  try {
    for (const std::string& host : hosts) {
      auto socket = std::make_unique<udp::socket>(m.io);
      udp::endpoint at(asio::ip::make_address(host), port);
      socket->open(at.protocol());
      socket->bind(at);
      port = socket->local_endpoint().port();
      m.sockets.push_back(std::move(socket));
    }
  } catch (const std::exception& e) {
    m.sockets.clear();
    return zel::Errorf("console simulator bind failed: %s", e.what());
  }
  m.port = port;
  for (auto& socket : m.sockets) {
    m.readers.emplace_back([&m, s = socket.get()] { m.ReadLoop(*s); });
  }
  m.work.emplace(m.io.get_executor());
  m.thread = std::thread([&m] { m.io.run(); });
  return {};
}

void ConsoleSim::Stop() {
  Impl& m = *impl_;
  if (!m.thread.joinable()) return;
  m.stopping = true;
  // Shutting a UDP socket down wakes its blocked reader.
  for (auto& socket : m.sockets) ::shutdown(socket->native_handle(), SHUT_RDWR);
  for (auto& reader : m.readers) reader.join();
  m.readers.clear();
  m.work.reset();
  m.io.stop();
  m.thread.join();
  m.sockets.clear();
}

uint16_t ConsoleSim::Port() const { return impl_->port; }

void ConsoleSim::SetProgramPort(uint16_t port) {
  std::lock_guard lock(impl_->mu);
  impl_->options.programPort = port;
}

void ConsoleSim::SetRule(int deviceType, uint32_t code, Rule rule) {
  std::lock_guard lock(impl_->mu);
  impl_->rules[{deviceType, code}] = std::move(rule);
}

void ConsoleSim::ClearRules() {
  std::lock_guard lock(impl_->mu);
  impl_->rules.clear();
}

std::vector<Request> ConsoleSim::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

bool ConsoleSim::WaitRequests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->received.wait_for(lock, timeout, [&] { return impl_->receivedCount >= n; });
}

void ConsoleSim::ClearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->requests.clear();
  impl_->receivedCount = 0;
}

State ConsoleSim::Snapshot() const {
  std::lock_guard lock(impl_->mu);
  return impl_->state;
}

void ConsoleSim::Update(const std::function<void(State&)>& change) {
  std::lock_guard lock(impl_->mu);
  change(impl_->state);
}

pudp::Frame ConsoleSim::Answer(const pudp::Frame& request) { return impl_->Answer(request); }

zel::Error ConsoleSim::SendRaw(const Bytes& datagram) {
  Impl& m = *impl_;
  if (m.sockets.empty()) return zel::Error("console simulator not started");
  std::lock_guard lock(m.sendMu);
  boost::system::error_code ec;
  m.sockets.front()->send_to(asio::buffer(datagram), m.Program(), 0, ec);
  if (ec) return zel::Errorf("console simulator send: %s", ec.message());
  return {};
}

zel::Error ConsoleSim::Report(int deviceType, int deviceIndex, uint32_t code, const Bytes& data) {
  pudp::Frame frame;
  {
    std::lock_guard lock(impl_->mu);
    impl_->reportSeq = impl_->reportSeq >= 0xFFFE ? 1 : impl_->reportSeq + 1;
    frame.Head.FrameSeqNumber = impl_->reportSeq;
  }
  frame.Head.FrameType = 1;
  frame.FrameBody.Mix = static_cast<uint8_t>((1u << pudp::ReportBit) | deviceType);
  frame.FrameBody.DeviceType = static_cast<uint8_t>(deviceType);
  frame.FrameBody.DeviceIndex = static_cast<uint16_t>(deviceIndex);
  pudp::FrameRequestBody body;
  body.CommandCode = code;
  body.Data = data;
  frame.RequestBody.push_back(std::move(body));
  return SendRaw(EncodeDeviceFrame(frame));
}

zel::Error ConsoleSim::KeyStates(const std::array<uint8_t, 32>& bitmap) {
  return Report(kMcu, pudp::DeviceIndexOfMainMCU, 0x00060000, Bytes(bitmap.begin(), bitmap.end()));
}

zel::Error ConsoleSim::PressKeys(const std::vector<int>& keys) {
  // The MCU reports a pressed key as bit 0 and a released one as bit 1.
  std::array<uint8_t, 32> bitmap;
  bitmap.fill(0xFF);
  for (int key : keys) {
    if (key >= 0 && key < 256) bitmap[key / 8] &= static_cast<uint8_t>(~(1u << (key % 8)));
  }
  return KeyStates(bitmap);
}

zel::Error ConsoleSim::IOState(uint8_t index, uint8_t level) {
  Update([&](State& s) { s.ioLevel[index] = level; });
  return Report(kMcu, pudp::DeviceIndexOfMainMCU, 0xF1001000,
                Pack(model::IOStateRes{.Index = index, .Level = level}));
}

zel::Error ConsoleSim::Knob(const model::KnobMCUData& knob) {
  return Report(kMcu, pudp::DeviceIndexOfMIDIMCU, 0xF3010000, Pack(knob));
}

zel::Error ConsoleSim::Bar(const model::McuBarData& bar) {
  Update([&](State& s) { s.barPosition[bar.Index] = bar.ADCValue; });
  return Report(kMcu, pudp::DeviceIndexOfMIDIMCU, 0xF3020000, Pack(bar));
}

zel::Error ConsoleSim::SourceTiming(const model::SourceTimingMcuData& t) {
  Update([&](State& s) { s.timings[t.InterfaceID] = t; });
  return Report(kMcu, pudp::DeviceIndexOfMainMCU, 0x01000300, Pack(t));
}

zel::Error ConsoleSim::TimeCode(const model::MCUReportTime& t) {
  return Report(kMcu, pudp::DeviceIndexOfTimeMCU, 0xE0000001, Pack(t));
}

zel::Error ConsoleSim::InputSource(const model::SourceState& s) {
  Update([&](State& st) { st.sourceState = s; });
  return Report(kFpga, 0, 0x000B1000, Pack(s));
}

}  // namespace sim::console
