#include "corvane/common/protocol/config/device.h"

#include <cstdio>
#include <string>

#include "corvane/common/protocol/config/xml_decode.h"

namespace corvane::protocol::config {
namespace {

// A value times the coefficient, multiplied in 32-bit floating point and
// written with two decimals.
std::string Scaled(int64_t v, float k) {
  const float product = static_cast<float>(v) * k;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(product));
  return buf;
}

template <class List, class Text>
std::string Join(const List& items, Text text) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ',';
    out += text(item);
  }
  return out;
}

template <class T>
zel::Error Unmarshal(std::string_view text, T& out) {
  return xml::DecodeDocument(text, kRootElement, out);
}

}  // namespace

zel::Error RangeValue::Valid(int64_t v) const {
  if (Min <= v && v <= Max) return {};
  const float k = GetCoefficient();
  return zel::Error("must in [" + Scaled(Min, k) + ", " + Scaled(Max, k) + "]");
}

zel::Error EnumValue::Valid(int64_t v) const {
  for (const EnumAttr& e : Enums) {
    if (e.Value == v) return {};
  }
  const float k = GetCoefficient();
  if (k == 1.0f) {
    return zel::Error("must be one of " +
                      Join(Enums, [](const EnumAttr& e) { return std::to_string(e.Value); }));
  }
  return zel::Error("must be one of " +
                    Join(Enums, [k](const EnumAttr& e) { return Scaled(e.Value, k); }));
}

zel::Result<LightOne> LightData::GetLightOne(int64_t index) const {
  for (const LightOne& one : LightOnes) {
    if (one.Index == index) return one;
  }
  return zel::Error("must be one of " +
                    Join(LightOnes, [](const LightOne& o) { return std::to_string(o.Index); }));
}

zel::Result<LightOne> Lights::GetLight(int64_t lightType, int64_t index) const {
  for (const LightData& data : Light) {
    if (data.LightType == lightType) return data.GetLightOne(index);
  }
  return zel::Error("must be one of " +
                    Join(Light, [](const LightData& d) { return std::to_string(d.LightType); }));
}

zel::Error UnmarshalXML(std::string_view text, KeyConfig& out) { return Unmarshal(text, out); }
zel::Error UnmarshalXML(std::string_view text, LightConfig& out) { return Unmarshal(text, out); }
zel::Error UnmarshalXML(std::string_view text, ScreenConfig& out) { return Unmarshal(text, out); }
zel::Error UnmarshalXML(std::string_view text, TimeConfig& out) { return Unmarshal(text, out); }
zel::Error UnmarshalXML(std::string_view text, TimeCodeConfig& out) { return Unmarshal(text, out); }
zel::Error UnmarshalXML(std::string_view text, MonitorConfig& out) { return Unmarshal(text, out); }
zel::Error UnmarshalXML(std::string_view text, FeatureConfig& out) { return Unmarshal(text, out); }
zel::Error UnmarshalXML(std::string_view text, NetworkConfig& out) { return Unmarshal(text, out); }
zel::Error UnmarshalXML(std::string_view text, AgingTestConfig& out) {
  return Unmarshal(text, out);
}

}  // namespace corvane::protocol::config
