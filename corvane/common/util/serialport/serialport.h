// The serial ports of the PC.
#pragma once

#include <string>
#include <vector>

#include "zel/result.h"

namespace corvane::util::serialport {

// The number of serial ports the console's upgrade needs.
inline constexpr int NormalSerialPortNumber = 2;

// The device paths of the PC's serial ports ("/dev/ttyS4", "/dev/ttyUSB0"), in
// name order: every tty of `sysClassTty` that has a device behind it, leaving
// out legacy UART slots that have no UART (type 0).
zel::Result<std::vector<std::string>> GetSerialPortList(
    const std::string& sysClassTty = "/sys/class/tty");

// No error when at least NormalSerialPortNumber ports are listed; with fewer
// "port number is %v, upgrade no work"; a listing error is passed on.
zel::Error CheckSerialComConn();
zel::Error CheckSerialComConn(const zel::Result<std::vector<std::string>>& ports);

}  // namespace corvane::util::serialport
