#include "platform/disk/disk.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/sysinfo/sysinfo.h"
#include "zel/format.h"

namespace platform::disk {
namespace {

namespace fs = std::filesystem;

std::string FirstLine(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return line;
}

// udev writes unusual characters of a label as \xNN.
std::string UnescapeUdev(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(s[i + 2]) &&
        std::isxdigit(s[i + 3])) {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

class Disks final : public IDisks {
 public:
  explicit Disks(Paths paths) : p_(std::move(paths)) {}

  zel::Result<std::vector<Disk>> Mounted() override {
    std::ifstream in(p_.mounts);
    if (!in) return zel::Errorf("open %s: %s", p_.mounts, std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<sysinfo::Mount> mounts =
        sysinfo::BlockDeviceMounts(sysinfo::ParseMounts(text.str()));

    std::string systemDisk;
    std::vector<Disk> out;
    for (const sysinfo::Mount& m : mounts) {
      Disk d;
      d.device = m.device;
      d.mountPoint = m.mountPoint;
      d.fsType = m.fsType;
      const std::string name = DeviceName(m.device);
      d.blockName = WholeDisk(name);
      const fs::path block = fs::path(p_.sysBlock) / d.blockName;
      d.removable = FirstLine(block / "removable") == "1" || OnUsb(block);
      d.optical = d.blockName.rfind("sr", 0) == 0 || FirstLine(block / "device" / "type") == "5";
      d.label = Label(name);
      if (m.mountPoint == "/") systemDisk = d.blockName;
      out.push_back(std::move(d));
    }
    for (Disk& d : out) d.system = !systemDisk.empty() && d.blockName == systemDisk;
    return out;
  }

 private:
  // "sdb1" for "/dev/sdb1" and for links to it ("/dev/disk/by-uuid/..").
  static std::string DeviceName(const std::string& device) {
    std::error_code ec;
    fs::path real = fs::canonical(device, ec);
    return (ec ? fs::path(device) : real).filename().string();
  }

  // The /sys/block entry of the disk that holds partition `name`.
  std::string WholeDisk(const std::string& name) const {
    std::error_code ec;
    if (fs::exists(fs::path(p_.sysBlock) / name, ec)) return name;
    for (const auto& entry : fs::directory_iterator(p_.sysBlock, ec)) {
      if (fs::exists(entry.path() / name, ec)) return entry.path().filename().string();
    }
    return name;
  }

  static bool OnUsb(const fs::path& block) {
    std::error_code ec;
    fs::path real = fs::canonical(block, ec);
    return !ec && real.string().find("/usb") != std::string::npos;
  }

  std::string Label(const std::string& name) const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(p_.byLabel, ec)) {
      fs::path target = fs::read_symlink(entry.path(), ec);
      if (ec) {
        ec.clear();
        continue;
      }
      if (target.filename() == name) return UnescapeUdev(entry.path().filename().string());
    }
    return "";
  }

  Paths p_;
};

}  // namespace

zel::Result<std::vector<Disk>> IDisks::DataDisks() {
  zel::Result<std::vector<Disk>> all = Mounted();
  if (!all.ok()) return all.error();
  std::vector<Disk> out;
  for (Disk& d : *all) {
    if (!d.optical && (d.removable || !d.system)) out.push_back(std::move(d));
  }
  return out;
}

std::shared_ptr<IDisks> NewDisks(Paths paths) { return std::make_shared<Disks>(std::move(paths)); }

zel::Result<std::vector<Disk>> FakeDisks::Mounted() {
  if (error) return error;
  return disks;
}

}  // namespace platform::disk
