// Firmware version bookkeeping of the hardware upgrade that needs no
// collaborator: "version.json" and the recorded hardware versions (both JSON
// arrays of {"name", "version"}), the change flags, and the cleaning of
// version texts read from the registry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/protocol/model/console.h"
#include "zel/result.h"

namespace corvane::servicehandler::trellum::upgrade::internal {

using VersionList = std::vector<protocol::model::UpgradeVersionInfo>;

// The names of the processors whose versions a package announces.
inline constexpr std::string_view NameFPGA = "FPGA";
inline constexpr std::string_view NameMainMcu = "Main_Mcu";
inline constexpr std::string_view NameMidiMcu = "Midi_Mcu";
inline constexpr std::string_view NameTimeCodeMcu = "TimeCode_Mcu";

// Which processors a run flashes.
struct ChangeFlags {
  bool FPGA = false;
  bool MainMcu = false;
  bool MidiMcu = false;
  bool TimeCodeMcu = false;

  bool Any() const { return FPGA || MainMcu || MidiMcu || TimeCodeMcu; }
  static ChangeFlags All() { return {true, true, true, true}; }
  bool operator==(const ChangeFlags&) const = default;
};

// True for the four processor names, compared exactly.
bool IsHardwareName(std::string_view name);

// A JSON array of version entries.
zel::Result<VersionList> ParseVersionList(std::string_view json);

// The flags of the processors whose new version text differs from the current
// one of the same name (a later entry of a name replaces an earlier one; a
// missing current entry counts as the empty text). Processors the new list
// does not name stay false.
ChangeFlags DetectChanges(const VersionList& current, const VersionList& next);

// The entries of the four processors, in order, duplicates kept.
VersionList HardwareEntries(const VersionList& versions);

// The version inside a registry text: trimmed, split at double quotes
// (dropping empty fields), the last field up to its first space. Empty, with
// `valid` false, when no field is left.
std::string ParseVersion(std::string_view text, bool* valid = nullptr);

}  // namespace corvane::servicehandler::trellum::upgrade::internal
