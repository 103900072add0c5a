// Which hosts are this console's own or on its own network: the rule behind
// the default origins of the web server (CORS) and of the WebSocket endpoint.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

// The host of an origin "scheme://host[:port]" in lower case, without the
// brackets of an IPv6 literal; empty when the text is no such origin (an
// origin carries no user part, path, query or fragment).
std::string OriginHost(std::string_view origin);

// True for localhost names and for loopback, private-range and link-local
// IP literals (IPv4-mapped IPv6 judged as IPv4).
bool IsPrivateHost(std::string_view host);

// The machine's host name in lower case (empty when it has none).
std::string HostName();

// The textual addresses of this machine's interfaces, 127.0.0.1 and ::1
// always among them. Read again at most every 2 s (adapters change while the
// program runs).
std::vector<std::string> LocalAddresses();

// True when `ip` is one of LocalAddresses() or in 127.0.0.0/8 (IPv4-mapped
// IPv6 compared as IPv4).
bool IsLocalAddress(std::string_view ip);

// True when `host` names this machine: its host name or one of its addresses.
bool IsOwnHost(std::string_view host);

}  // namespace platform::net
