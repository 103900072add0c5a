// The factory aging tests (object "servicehandler.trellum.agingtest"):
// USB plug, USB speed and internal USB-link tests, the network-port
// loopback, the external keyboard and the time-code link tests, started and
// stopped by test clients; every result goes to all WebSocket clients.
//
// Commands handled:
//   1104 start or stop a test: data model::AgingTest; reply code 0
//   1103 the result: reply a copy of model::AgingTestResult
// Events handled: 1029 time-code link state (int64_t); 1027 keyboard report
// of the KVM agent (zel::Bytes, its JSON) while the keyboard test runs.
// Event sent: 1028 time-code test mode (int64_t action), synchronously.
// Pushes: 0x101337 the result record, 0x101338 a request without a test.
//
// initParm (all optional):
//   {"usbRoot": "/", "dhcpCommand": ["dhclient", "-1"]}
// usbRoot: the root below which the USB disks and devices are read (sysfs,
// proc), "/" when empty; dhcpCommand: the program and arguments that get an
// adapter its address by DHCP on a PC without netsh (the adapter name is
// appended).
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::servicehandler::trellum::agingtest::api {

constexpr std::string_view ComponentID = "go.corvane.servicehandler.trellum.agingtest";
constexpr std::string_view ObjectName = "servicehandler.trellum.agingtest";

inline constexpr uint32_t CommandSetAgingTestAction = 1104;
inline constexpr uint32_t CommandGetAgingTestResult = 1103;
inline constexpr uint32_t EventKeyboard = 1027;
inline constexpr uint32_t EventTimecodeTestMode = 1028;
inline constexpr uint32_t EventTimecodeLinkState = 1029;
inline constexpr uint32_t TagAgingTestResult = 0x101337;
inline constexpr uint32_t TagAgingTestRequest = 0x101338;

}  // namespace corvane::servicehandler::trellum::agingtest::api
