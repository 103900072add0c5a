#include "corvane/plugin/servicehandler/trellum/system/internal/common.h"

namespace corvane::servicehandler::trellum::system::internal {

std::string Text(const corvane::protocol::config::Monitors& m) {
  std::string out = zel::Format("{Interval:{Value:%d} Boards:[", m.Interval.Value);
  for (size_t i = 0; i < m.Boards.size(); ++i) {
    if (i > 0) out += ' ';
    out += zel::Format("{Type:%d Monitor:[", m.Boards[i].Type);
    for (size_t j = 0; j < m.Boards[i].Monitor.size(); ++j) {
      if (j > 0) out += ' ';
      out += Text(m.Boards[i].Monitor[j]);
    }
    out += "]}";
  }
  out += "] FanThresholds:[";
  for (size_t i = 0; i < m.FanThresholds.size(); ++i) {
    if (i > 0) out += ' ';
    const auto& f = m.FanThresholds[i];
    out += zel::Format("{TempMin:%v TempMax:%v FanRatio:%d}", f.TempMin, f.TempMax, f.FanRatio);
  }
  return out + "]}";
}

std::string Text(const corvane::protocol::config::Timezones& t) {
  std::string out = zel::Format("{DefaultTimeZone:%d Timezone:[", t.DefaultTimeZone);
  for (size_t i = 0; i < t.Timezone.size(); ++i) {
    if (i > 0) out += ' ';
    const auto& z = t.Timezone[i];
    out += zel::Format("{Id:%d Value:%s DisplayName:%s Description:%s}", z.Id, z.Value,
                       z.DisplayName, z.Description);
  }
  return out + "]}";
}


}  // namespace corvane::servicehandler::trellum::system::internal
