#include "platform/usb.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace platform::usb {
namespace {

namespace fs = std::filesystem;

std::string ReadLine(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) {
    line.pop_back();
  }
  return line;
}

// The place of a USB device or hub in the tree: bus, then port chain.
// "usb2" -> (2, {}), "1-1.4" -> (1, {1, 4}); nullopt for interfaces
// ("1-1:1.0") and other names.
using Place = std::pair<int, std::vector<int>>;
std::optional<Place> PlaceOf(const std::string& name) {
  if (name.find(':') != std::string::npos) return std::nullopt;
  auto number = [](const std::string& s) -> std::optional<int> {
    if (s.empty() || s.size() > 4 || !std::all_of(s.begin(), s.end(), ::isdigit)) {
      return std::nullopt;
    }
    return std::stoi(s);
  };
  if (name.rfind("usb", 0) == 0) {
    auto bus = number(name.substr(3));
    if (!bus) return std::nullopt;
    return Place{*bus, {}};
  }
  const auto dash = name.find('-');
  if (dash == std::string::npos) return std::nullopt;
  auto bus = number(name.substr(0, dash));
  if (!bus) return std::nullopt;
  Place place{*bus, {}};
  std::string rest = name.substr(dash + 1);
  for (size_t at = 0; at <= rest.size();) {
    const size_t dot = std::min(rest.find('.', at), rest.size());
    auto port = number(rest.substr(at, dot - at));
    if (!port) return std::nullopt;
    place.second.push_back(*port);
    at = dot + 1;
  }
  return place;
}

// The sysfs name of the hub a device with this place hangs on.
std::string ParentName(const Place& p) {
  if (p.second.size() <= 1) return "usb" + std::to_string(p.first);
  std::string name = std::to_string(p.first) + "-";
  for (size_t i = 0; i + 1 < p.second.size(); ++i) {
    if (i > 0) name += ".";
    name += std::to_string(p.second[i]);
  }
  return name;
}

fs::path Canonical(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? fs::path() : c;
}

// A USB mass-storage device: its canonical sysfs directory and position.
struct Storage {
  fs::path dir;
  int port = 0;
  int hub = 0;
};

std::vector<Storage> MassStorageDevices(const fs::path& sys) {
  const fs::path devices = sys / "bus/usb/devices";
  std::map<Place, std::string> hubs;  // ordered by place
  std::vector<std::pair<std::string, Place>> candidates;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(devices, ec)) {
    const std::string name = entry.path().filename().string();
    auto place = PlaceOf(name);
    if (!place) continue;
    if (place->second.empty() || ReadLine(entry.path() / "bDeviceClass") == "09") {
      hubs[*place] = name;
      continue;
    }
    // Mass storage: an interface "<name>:<config>.<n>" of class 08.
    for (const auto& sub : fs::directory_iterator(entry.path(), ec)) {
      const std::string subName = sub.path().filename().string();
      if (subName.rfind(name + ":", 0) == 0 && ReadLine(sub.path() / "bInterfaceClass") == "08") {
        candidates.push_back({name, *place});
        break;
      }
    }
  }
  std::map<std::string, int> hubNumber;
  int n = 0;
  for (const auto& [place, name] : hubs) hubNumber[name] = ++n;
  std::vector<Storage> out;
  for (const auto& [name, place] : candidates) {
    auto hub = hubNumber.find(ParentName(place));
    if (hub == hubNumber.end()) continue;  // no parent hub: no position
    out.push_back({Canonical(devices / name), place.second.back(), hub->second});
  }
  return out;
}

// mountinfo's octal escapes (\040 for a blank) undone.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() &&
        std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8)));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// "major:minor" -> the first mount point of that device.
std::map<std::string, std::string> Mounts(const fs::path& mountinfo) {
  std::map<std::string, std::string> out;
  std::ifstream in(mountinfo);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, point;
    if (!(fields >> id >> parent >> dev >> root >> point)) continue;
    out.emplace(dev, Unescape(point));
  }
  return out;
}

// Kernel names ordered as "sdb" < "sdb1" < "sdb2" < "sdb10" < "sdc".
bool KernelLess(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s) {
    size_t d = s.size();
    while (d > 0 && std::isdigit(static_cast<unsigned char>(s[d - 1]))) --d;
    return std::pair{s.substr(0, d), d < s.size() ? std::stol(s.substr(d)) : -1L};
  };
  return split(a) < split(b);
}

}  // namespace

Disks ListDisks(const std::string& rootText) {
  const fs::path root = rootText.empty() ? fs::path("/") : fs::path(rootText);
  const fs::path sys = root / "sys";
  const auto storages = MassStorageDevices(sys);
  const auto mounts = Mounts(root / "proc/self/mountinfo");

  std::vector<Volume> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sys / "block", ec)) {
    const fs::path block = entry.path();
    const std::string disk = block.filename().string();
    if (ReadLine(block / "removable") != "1") continue;
    Volume base;
    base.disk = disk;
    // The deepest USB device whose directory holds the disk's device.
    const std::string device = Canonical(block / "device").string();
    size_t best = 0;
    for (const auto& s : storages) {
      const std::string dir = s.dir.string();
      if (!dir.empty() && device.rfind(dir + "/", 0) == 0 && dir.size() > best) {
        best = dir.size();
        base.port = s.port;
        base.hub = s.hub;
      }
    }
    auto add = [&](const fs::path& dir, const std::string& name) {
      auto m = mounts.find(ReadLine(dir / "dev"));
      if (m == mounts.end()) return;
      Volume v = base;
      v.name = name;
      v.mountPoint = m->second;
      found.push_back(v);
    };
    add(block, disk);
    for (const auto& part : fs::directory_iterator(block, ec)) {
      const std::string name = part.path().filename().string();
      if (name.rfind(disk, 0) == 0 && name.size() > disk.size() &&
          fs::exists(part.path() / "partition")) {
        add(part.path(), name);
      }
    }
  }
  std::sort(found.begin(), found.end(),
            [](const Volume& a, const Volume& b) { return KernelLess(a.name, b.name); });
  Disks out;
  for (auto& v : found) {
    if (static_cast<int>(out.volumes.size()) == kMaxVolumes) break;
    v.letter = static_cast<char>(kFirstLetter + out.volumes.size());
    out.volumes.push_back(std::move(v));
  }
  return out;
}

std::string LocationText(int port, int hub) {
  char text[32];
  std::snprintf(text, sizeof text, "Port_#%04d.Hub_#%04d", port % 10000, hub % 10000);
  return text;
}

std::string DiskListText(const Disks& disks) {
  std::string out;
  std::set<std::string> listed;
  for (const auto& v : disks.volumes) {
    if (v.port == 0 && v.hub == 0) continue;
    if (!listed.insert(v.disk).second) continue;  // the disk's lowest letter only
    out += "USB ";
    out += v.letter;
    out += " " + LocationText(v.port, v.hub) + "|";
  }
  return out;
}

std::string MountPointOf(const Disks& disks, char letter) {
  for (const auto& v : disks.volumes) {
    if (v.letter == letter) return v.mountPoint;
  }
  return "";
}

std::vector<Device> ListDevices(const std::string& rootText) {
  const fs::path devices =
      (rootText.empty() ? fs::path("/") : fs::path(rootText)) / "sys/bus/usb/devices";
  std::vector<Device> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(devices, ec)) {
    const std::string name = entry.path().filename().string();
    if (!PlaceOf(name)) continue;
    Device d{name, ReadLine(entry.path() / "product"), fs::exists(entry.path() / "driver")};
    for (const auto& sub : fs::directory_iterator(entry.path(), ec)) {
      if (sub.path().filename().string().rfind(name + ":", 0) == 0 &&
          fs::exists(sub.path() / "driver")) {
        d.driverBound = true;
      }
    }
    out.push_back(std::move(d));
  }
  std::sort(out.begin(), out.end(), [](const Device& a, const Device& b) { return a.name < b.name; });
  return out;
}

}  // namespace platform::usb
