#include "corvane/plugin/servicehandler/trellum/upgrade/internal/versions.h"

#include <map>

#include "zel/json.h"

namespace corvane::servicehandler::trellum::upgrade::internal {

bool IsHardwareName(std::string_view name) {
  return name == NameFPGA || name == NameMainMcu || name == NameMidiMcu || name == NameTimeCodeMcu;
}

zel::Result<VersionList> ParseVersionList(std::string_view json) {
  VersionList list;
  if (zel::Error err = zel::json::Unmarshal(json, list)) return err;
  return list;
}

ChangeFlags DetectChanges(const VersionList& current, const VersionList& next) {
  auto index = [](const VersionList& list) {
    std::map<std::string, std::string> byName;
    for (const auto& v : list) byName[v.Name] = v.Version;
    return byName;
  };
  const auto now = index(current);
  ChangeFlags flags;
  for (const auto& [name, version] : index(next)) {
    auto it = now.find(name);
    const bool changed = version != (it == now.end() ? std::string() : it->second);
    if (name == NameFPGA) flags.FPGA = changed;
    if (name == NameMainMcu) flags.MainMcu = changed;
    if (name == NameMidiMcu) flags.MidiMcu = changed;
    if (name == NameTimeCodeMcu) flags.TimeCodeMcu = changed;
  }
  return flags;
}

VersionList HardwareEntries(const VersionList& versions) {
  VersionList out;
  for (const auto& v : versions) {
    if (IsHardwareName(v.Name)) out.push_back(v);
  }
  return out;
}

std::string ParseVersion(std::string_view text, bool* valid) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(kSpace);
  text = first == std::string_view::npos
             ? std::string_view()
             : text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  std::string_view last;
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t quote = std::min(text.find('"', pos), text.size());
    if (quote > pos) last = text.substr(pos, quote - pos);
    pos = quote + 1;
  }
  if (valid != nullptr) *valid = !last.empty();
  return std::string(last.substr(0, last.find(' ')));
}

}  // namespace corvane::servicehandler::trellum::upgrade::internal
