// The text control interface of the console simulator.
#include <iomanip>
#include <sstream>

#include "sim/console/console_sim.h"
#include "zel/format.h"

namespace sim::console {
namespace {

std::string Done(const zel::Error& err) { return err ? "error: " + err.Text() : "ok"; }

int DeviceTypeOf(const std::string& word) { return word == "fpga" ? kFpga : kMcu; }

}  // namespace

std::string Execute(ConsoleSim& sim, const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (cmd.empty()) return "";
  if (cmd == "key") {
    std::vector<int> keys;
    for (int k; in >> k;) keys.push_back(k);
    return Done(sim.PressKeys(keys));
  }
  if (cmd == "io") {
    int index = 0, level = 1;
    in >> index >> level;
    return Done(sim.IOState(static_cast<uint8_t>(index), static_cast<uint8_t>(level)));
  }
  if (cmd == "knob") {
    int index = 0, value = 0;
    uint32_t tick = 0;
    in >> index >> value >> tick;
    return Done(sim.Knob({.Index = static_cast<uint8_t>(index),
                          .ADCValue = static_cast<uint16_t>(value),
                          .Tick = tick}));
  }
  if (cmd == "bar") {
    int index = 0, adc = 0;
    in >> index >> adc;
    return Done(
        sim.Bar({.Index = static_cast<uint8_t>(index), .ADCValue = static_cast<uint16_t>(adc)}));
  }
  if (cmd == "timing") {
    int id = 0, h = 0, v = 0, f = 0;
    in >> id >> h >> v >> f;
    model::SourceTimingMcuData t{};
    t.InterfaceID = static_cast<uint8_t>(id);
    t.HActive = static_cast<uint16_t>(h);
    t.VActive = static_cast<uint16_t>(v);
    t.FreqX100 = static_cast<uint16_t>(f);
    return Done(sim.SourceTiming(t));
  }
  if (cmd == "timecode") {
    int h = 0, m = 0, s = 0, f = 0;
    in >> h >> m >> s >> f;
    model::MCUReportTime t{};
    t.InputSourceStatus = 1;
    t.Hour = static_cast<uint8_t>(h);
    t.Min = static_cast<uint8_t>(m);
    t.Sec = static_cast<uint8_t>(s);
    t.Frame = static_cast<uint8_t>(f);
    return Done(sim.TimeCode(t));
  }
  if (cmd == "source") {
    int a = 0, b = 0, c = 0;
    in >> a >> b >> c;
    model::SourceState st = sim.Snapshot().sourceState;
    st.MVR1State = static_cast<uint8_t>(a);
    st.MVR2State = static_cast<uint8_t>(b);
    st.HDMIState = static_cast<uint8_t>(c);
    return Done(sim.InputSource(st));
  }
  if (cmd == "error" || cmd == "silent") {
    std::string device;
    uint32_t code = 0;
    int errorCode = 1;
    in >> device >> std::hex >> code >> std::dec >> errorCode;
    Rule rule;
    rule.silent = cmd == "silent";
    rule.errorCode = static_cast<uint16_t>(errorCode);
    sim.SetRule(DeviceTypeOf(device), code, rule);
    return "ok";
  }
  if (cmd == "delay") {
    std::string device;
    uint32_t code = 0;
    int ms = 0;
    in >> device >> std::hex >> code >> std::dec >> ms;
    Rule rule;
    rule.delay = std::chrono::milliseconds(ms);
    sim.SetRule(DeviceTypeOf(device), code, rule);
    return "ok";
  }
  if (cmd == "kvm") {
    // "m keyState,x,y,wheel" per mouse request and "k modifiers:key,key,..."
    // per keyboard request, in arrival order (the latest 50 of each).
    State s = sim.Snapshot();
    std::ostringstream out;
    const size_t firstMouse = s.mouse.size() > 50 ? s.mouse.size() - 50 : 0;
    for (size_t i = firstMouse; i < s.mouse.size(); ++i) {
      const auto& m = s.mouse[i];
      out << (out.tellp() > 0 ? " " : "") << "m" << int(m.KeyState) << "," << m.X << "," << m.Y
          << "," << int(m.Wheel);
    }
    const size_t firstKey = s.keyboard.size() > 50 ? s.keyboard.size() - 50 : 0;
    for (size_t i = firstKey; i < s.keyboard.size(); ++i) {
      const auto& k = s.keyboard[i];
      out << (out.tellp() > 0 ? " " : "") << "k" << int(k.ModifierKeys) << ":";
      for (size_t j = 0; j < k.Keys.size(); ++j) out << (j ? "," : "") << int(k.Keys[j]);
    }
    return out.str().empty() ? "none" : out.str();
  }
  if (cmd == "clear") {
    sim.ClearRules();
    return "ok";
  }
  if (cmd == "raw") {
    Bytes bytes;
    for (std::string hex; in >> hex;)
      bytes.push_back(static_cast<uint8_t>(std::stoul(hex, nullptr, 16)));
    return Done(sim.SendRaw(bytes));
  }
  if (cmd == "lights") {
    // "mcu:index brightness r,g,b" per light set, in (MCU, index) order.
    std::ostringstream out;
    for (const auto& [at, l] : sim.Snapshot().lights) {
      out << (out.tellp() > 0 ? " " : "") << at.first << ":" << at.second << " "
          << int(l.Brightness) << " " << int(l.R) << "," << int(l.G) << "," << int(l.B);
    }
    return out.str().empty() ? "none" : out.str();
  }
  if (cmd == "windows") {
    // "window:source x,y,w,h" per open window, by window number.
    std::ostringstream out;
    for (const auto& [index, w] : sim.Snapshot().windows) {
      out << (out.tellp() > 0 ? " " : "") << index << ":" << int(w.Src) << " " << w.LayerX << ","
          << w.LayerY << "," << w.LayerH << "," << w.LayerV;
    }
    return out.str().empty() ? "none" : out.str();
  }
  if (cmd == "overlay") {
    // The smart-screen layer (OSD) and the no-signal picture as last set.
    State s = sim.Snapshot();
    return "osd " + std::to_string(s.osd) + " nosignal " +
           (s.noSignal ? std::to_string(*s.noSignal) : std::string("none"));
  }
  if (cmd == "tcparam") {
    // The last time-code parameters: valid flags, play, input, output, fps,
    // start and end time.
    State s = sim.Snapshot();
    if (!s.timeCode) return "none";
    const auto& t = *s.timeCode;
    return zel::Format("valid %d play %d input %d output %d fps %d start %d:%d:%d:%d end %d:%d:%d:%d",
                       t.ParameterValid, t.PlayControl, t.InputType, t.OutputType, t.FPS,
                       t.StartHour, t.StartMinute, t.StartSecond, t.StartFrame, t.EndHour,
                       t.EndMinute, t.EndSecond, t.EndFrame);
  }
  if (cmd == "tcreport") {
    // tcreport <input type> <status> <h> <m> <s> <f>: a time report as the
    // time-code MCU sends it.
    int type = 0, status = 0, h = 0, m = 0, sec = 0, f = 0;
    in >> type >> status >> h >> m >> sec >> f;
    model::MCUReportTime t{};
    t.InputType = static_cast<uint8_t>(type);
    t.InputSourceStatus = static_cast<uint8_t>(status);
    t.Hour = static_cast<uint8_t>(h);
    t.Min = static_cast<uint8_t>(m);
    t.Sec = static_cast<uint8_t>(sec);
    t.Frame = static_cast<uint8_t>(f);
    return Done(sim.TimeCode(t));
  }
  if (cmd == "state") {
    State s = sim.Snapshot();
    std::ostringstream out;
    out << "lights " << s.lights.size() << ", windows " << s.windows.size() << ", fans";
    for (const auto& [group, ratio] : s.fanRatio) out << " " << group << ":" << int(ratio);
    out << ", tbar lock";
    for (const auto& [bar, on] : s.tbarLock) out << " " << bar << ":" << int(on);
    out << ", calibration";
    for (const auto& [bar, range] : s.calibration) out << " " << bar << ":" << range.first << "/" << range.second;
    out << ", take-over";
    for (const auto& [bar, t] : s.takeOver) out << " " << bar << ":" << int(t.first) << "/" << int(t.second);
    out << ", transfers " << s.transfers.size() << ", requests " << sim.Requests().size();
    return out.str();
  }
  return "error: unknown command " + cmd;
}

}  // namespace sim::console
