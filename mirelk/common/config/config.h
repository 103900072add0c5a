// The agent's configuration records: runtime.toml, the disable-key XML file,
// and the main program's screen XML file (whose record is the main
// program's own).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "corvane/common/protocol/config/device.h"
#include "corvane/common/protocol/config/xml_fields.h"
#include "zel/list.h"
#include "zel/record.h"
#include "zel/result.h"

namespace mirelk::config {

namespace xml = corvane::protocol::config::xml;

struct DataBase {
  std::string Path;
  std::string BackUpPath;
  std::string Upgrade;
  bool Enable = false;
  bool operator==(const DataBase&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Path", &DataBase::Path), zel::Field("BackUpPath", &DataBase::BackUpPath),
                      zel::Field("Upgrade", &DataBase::Upgrade), zel::Field("Enable", &DataBase::Enable)};
  }
};

struct ConfigPath {
  std::string ScreenConfigPath;
  std::string DisableKeyConfigPath;
  bool operator==(const ConfigPath&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("ScreenConfigPath", &ConfigPath::ScreenConfigPath),
                      zel::Field("DisableKeyConfigPath", &ConfigPath::DisableKeyConfigPath)};
  }
};

// A held key combination that asks the daemon to start program AppIndex.
struct ShortCutKey {
  std::string Name;
  int64_t AppIndex = 0;
  std::string Desc;
  zel::List<int64_t> Codes;  // virtual-key codes, ascending
  bool operator==(const ShortCutKey&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Name", &ShortCutKey::Name), zel::Field("AppIndex", &ShortCutKey::AppIndex),
                      zel::Field("Desc", &ShortCutKey::Desc), zel::Field("Codes", &ShortCutKey::Codes)};
  }
};

struct WindowTitle {
  zel::List<std::string> Titles;   // kept in front, in order
  zel::List<std::string> Special;  // maximised instead of restored
  bool operator==(const WindowTitle&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Titles", &WindowTitle::Titles), zel::Field("Special", &WindowTitle::Special)};
  }
};

struct Server {
  std::string Corvane;  // host:port/path of the main program's endpoint, without a scheme
  bool operator==(const Server&) const = default;
  static constexpr auto Fields() { return std::tuple{zel::Field("Corvane", &Server::Corvane)}; }
};

// The agent's runtime.toml.
struct RunTimeConfig {
  struct DataBase DataBase;
  struct ConfigPath ConfigPath;
  zel::List<config::ShortCutKey> ShortCutKey;
  struct WindowTitle WindowTitle;
  struct Server Server;
  // Off by default: lines that name the held key codes are logged only with
  // it on (they would show what the user types).
  bool KeyTrace = false;
  bool operator==(const RunTimeConfig&) const = default;
  static constexpr std::string_view TypeName = "config.RunTimeConfig";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("DataBase", &RunTimeConfig::DataBase),
                      zel::Field("ConfigPath", &RunTimeConfig::ConfigPath),
                      zel::Field("ShortCutKey", &RunTimeConfig::ShortCutKey),
                      zel::Field("WindowTitle", &RunTimeConfig::WindowTitle),
                      zel::Field("Server", &RunTimeConfig::Server),
                      zel::Field("KeyTrace", &RunTimeConfig::KeyTrace)};
  }
};

// ---- The disable-key file ----

struct SubKey {
  std::string Name;
  int64_t VKCode = 0;
  bool operator==(const SubKey&) const = default;
  static constexpr std::string_view TypeName = "protocol.SubKey";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Name", &SubKey::Name), zel::Field("VKCode", &SubKey::VKCode)};
  }
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("Name", &SubKey::Name), xml::Attr("VKCode", &SubKey::VKCode)};
  }
};

struct Key {
  std::string Name;
  zel::List<SubKey> SubKeys;
  bool operator==(const Key&) const = default;
  static constexpr std::string_view TypeName = "protocol.Key";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Name", &Key::Name), zel::Field("SubKeys", &Key::SubKeys)};
  }
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("Name", &Key::Name), xml::Elem("SubKey", &Key::SubKeys)};
  }
};

struct DisableKey {
  std::string Name;
  zel::List<std::string> Keys;  // names of Keys entries
  bool operator==(const DisableKey&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Name", &DisableKey::Name), zel::Field("Keys", &DisableKey::Keys)};
  }
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("Name", &DisableKey::Name), xml::Elem("Key", &DisableKey::Keys)};
  }
};

struct DisableKeyDevice {
  zel::List<config::DisableKey> DisableKeys;
  zel::List<config::Key> Keys;
  bool operator==(const DisableKeyDevice&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Elem("DisableKeys/DisableKey", &DisableKeyDevice::DisableKeys),
                      xml::Elem("Keys/Key", &DisableKeyDevice::Keys)};
  }
};

using DisableKeyConfig = corvane::protocol::config::DeviceFile<DisableKeyDevice>;
using ScreenConfig = corvane::protocol::config::ScreenConfig;
using Screen = corvane::protocol::config::Screen;
using Layout = corvane::protocol::config::Layout;

// Decoders of the three files' texts. The XML root must be "Corvane".
zel::Result<RunTimeConfig> DecodeRunTimeConfig(std::string_view toml);
std::string EncodeRunTimeConfig(const RunTimeConfig& cfg);
zel::Error UnmarshalXML(std::string_view text, DisableKeyConfig& out);
zel::Error UnmarshalXML(std::string_view text, ScreenConfig& out);

}  // namespace mirelk::config
