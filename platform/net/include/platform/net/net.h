// Network interfaces, their IPv4 addresses and default gateways (netlink),
// and ICMP echo (ping).
//
//   auto net = platform::net::NewNetwork();
//   zel::Result<std::vector<Interface>> ifs = net->Interfaces();
//   for (const Interface& i : *ifs) use(i.name, i.index, i.Connected(), i.addresses);
//   zel::Result<std::vector<Gateway>> gws = net->DefaultGateways();
//   zel::Result<PingResult> r = net->Ping("192.168.1.10", {.count = 2});
//
// Tests use FakeNetwork, or the real one inside a network namespace.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zel/result.h"

namespace platform::net {

// One address of an interface.
struct Address {
  std::string ip;  // dotted IPv4 or IPv6 text
  bool ipv4 = false;
  int prefixLength = 0;  // 24
  // True when the address has a finite lifetime (handed out by DHCP or
  // autoconfiguration); false for a permanent (manually set) address.
  bool dynamic = false;
  bool operator==(const Address&) const = default;
};

struct Interface {
  int index = 0;
  std::string name;
  std::string mac;       // "aa:bb:cc:dd:ee:ff"; empty without one
  bool adminUp = false;  // IFF_UP: switched on
  bool operUp = false;   // IFF_RUNNING: switched on and has a link
  bool loopback = false;
  std::vector<Address> addresses;  // in the system's order
  // Up and linked: the state an adapter list reports as "Up".
  bool Connected() const { return adminUp && operUp; }
  bool operator==(const Interface&) const = default;
};

// A default route (0.0.0.0/0) of the main table.
struct Gateway {
  int ifIndex = 0;
  std::string ifName;
  std::string nextHop;  // dotted IPv4; empty for a route without one
  bool operator==(const Gateway&) const = default;
};

struct PingOptions {
  int count = 2;
  std::chrono::milliseconds interval{10};
  std::chrono::milliseconds timeout{200};  // for the whole run
  // The local IPv4 address the requests leave from ("" lets the system
  // choose).
  std::string source;
};

struct PingResult {
  int sent = 0;
  int received = 0;
  bool AllAnswered() const { return sent > 0 && received == sent; }
};

class INetwork {
 public:
  virtual ~INetwork() = default;
  // The interfaces in the system's order (by index).
  virtual zel::Result<std::vector<Interface>> Interfaces() = 0;
  // The IPv4 default routes.
  virtual zel::Result<std::vector<Gateway>> DefaultGateways() = 0;
  // Sends opt.count echo requests to the IPv4 address `ip`, opt.interval
  // apart, and counts the answers until all came or opt.timeout passed.
  // Uses an ICMP datagram socket; when the system does not permit those
  // (net.ipv4.ping_group_range) a raw ICMP socket; when neither can be made
  // it fails with "ping: cannot open an ICMP socket: ... (allow the group in
  // net.ipv4.ping_group_range or grant CAP_NET_RAW)". A text that is not a
  // dotted IPv4 address fails with "ping: invalid IPv4 address \"<ip>\"".
  virtual zel::Result<PingResult> Ping(const std::string& ip, PingOptions opt = {}) = 0;
};

std::shared_ptr<INetwork> NewNetwork();

// Gives interface `name` the one IPv4 address `ip` with `netmask` (dotted
// texts; the mask contiguous), removing its other IPv4 addresses.
zel::Error SetIPv4Address(const std::string& name, const std::string& ip,
                          const std::string& netmask);
// Makes the default route of interface `name` go through `gateway`,
// removing its other default routes; an empty gateway only removes them.
zel::Error SetDefaultGateway(const std::string& name, const std::string& gateway);

// True for a dotted IPv4 text of four decimal parts 0-255 ("10.0.0.1").
bool IsDottedIPv4(std::string_view text);
// The dotted mask of a prefix length 0-32 (24 -> "255.255.255.0").
std::string PrefixToMask(int prefixLength);
// The IPv4 text of a 16-byte IPv4-mapped IPv6 text ("::ffff:10.0.0.1"), or
// nullopt.
std::optional<std::string> MappedIPv4(std::string_view ipv6);

// A test double answering the values in its fields.
class FakeNetwork final : public INetwork {
 public:
  std::vector<Interface> interfaces;
  zel::Error interfacesError;
  std::vector<Gateway> gateways;
  zel::Error gatewaysError;
  // Ping answers by address; a missing address answers 0 of count.
  std::map<std::string, int> pingReceived;
  zel::Error pingError;

  zel::Result<std::vector<Interface>> Interfaces() override;
  zel::Result<std::vector<Gateway>> DefaultGateways() override;
  zel::Result<PingResult> Ping(const std::string& ip, PingOptions opt = {}) override;
  void Set(std::vector<Interface> ifs);

  std::vector<std::string> pinged;

 private:
  std::mutex mu_;
};

}  // namespace platform::net
