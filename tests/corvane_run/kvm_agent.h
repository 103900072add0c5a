// The KVM agent's side of the end-to-end runs: a WebSocket client without
// client type that sends the agent's mouse and keyboard reports, a preset of
// two screens, a main screen of 1920x1080 whose MVR picture starts at x 960,
// and what the console simulator recorded at the MCU's keyboard and mouse
// emulation.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace corvane_run {

inline constexpr uint32_t kMouseTag = 0x10131E;
inline constexpr uint32_t kKeyboardTag = 0x10131F;

inline const std::string kKvmPresetBody =
    R"({"name":"Desk","source":0,"mainScreenIndex":1,"mediaScreens":[)"
    R"({"screenIndex":0,"screenWidth":1920,"screenHeight":1080},)"
    R"({"screenIndex":1,"screenWidth":1280,"screenHeight":1024}]})";

// The staged screen file with that main screen (for a Staged's prepare hook).
inline void WriteKvmMainScreen(const fs::path& dir) {
  Write(dir / "config/screen.xml",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Corvane version=\"1.0.0\"><Device><Screens>"
        "<Screen Type=\"0\" Index=\"0\" ScreenId=\"0\"><Layout X=\"0\" Y=\"0\" Width=\"1920\" "
        "Height=\"1080\"/><SwitchSource Support=\"0\"/><MVR><Resolution x=\"960\" y=\"540\" "
        "w=\"960\" h=\"540\"/></MVR></Screen></Screens></Device></Corvane>\n");
}

// The keyboard and mouse requests the simulator recorded.
inline std::vector<std::string> McuInput(uint16_t control) {
  std::vector<std::string> out;
  std::istringstream in(SimControl(control, "kvm"));
  for (std::string w; in >> w;) {
    if (w != "none") out.push_back(w);
  }
  return out;
}

// A WebSocket client that plays the KVM agent.
class KvmAgent {
 public:
  explicit KvmAgent(std::unique_ptr<zeltest::WsClient> c) : c_(std::move(c)) {}
  void Send(uint32_t tag, const std::string& json) {
    model::DataChangeWarp msg;
    msg.Tag = tag;
    auto v = zel::json::Parse(json);
    msg.Data = v.ok() ? *v : zel::json::Value(json);
    auto frame = uniform::Encode(msg);
    ASSERT_TRUE(frame.ok());
    ASSERT_FALSE(c_->Send(std::string(frame->begin(), frame->end())));
  }
  void Mouse(int x, int y, int keys = 0) {
    Send(kMouseTag, zel::Format(R"({"keyState":%d,"x":%d,"y":%d,"wheel":0})", keys, x, y));
  }
  void Keys(const std::string& keys) {
    Send(kKeyboardTag, R"({"modifier_keys":0,"reserved":0,"keys":)" + keys + "}");
  }

 private:
  std::unique_ptr<zeltest::WsClient> c_;
};

}  // namespace corvane_run
