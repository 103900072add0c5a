#include "corvane/common/util/serialport/serialport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "corvane/common/util/internal/oserror.h"
#include "zel/format.h"

namespace corvane::util::serialport {

namespace fs = std::filesystem;

zel::Result<std::vector<std::string>> GetSerialPortList(const std::string& sysClassTty) {
  std::error_code ec;
  fs::directory_iterator it(sysClassTty, ec);
  if (ec) return internal::PathError("open", sysClassTty, ec);
  std::vector<std::string> ports;
  for (const auto& entry : it) {
    const fs::path dir = entry.path();
    if (!fs::exists(dir / "device", ec)) continue;  // virtual terminals, ptys
    std::ifstream type(dir / "type");
    std::string t;
    if (type && std::getline(type, t) && t == "0") continue;  // a UART slot without a UART
    ports.push_back("/dev/" + dir.filename().string());
  }
  std::sort(ports.begin(), ports.end());
  return ports;
}

zel::Error CheckSerialComConn() { return CheckSerialComConn(GetSerialPortList()); }

zel::Error CheckSerialComConn(const zel::Result<std::vector<std::string>>& ports) {
  if (!ports) return ports.error();
  const auto n = static_cast<int>(ports->size());
  if (n < NormalSerialPortNumber) return zel::Errorf("port number is %v, upgrade no work", n);
  return {};
}

}  // namespace corvane::util::serialport
