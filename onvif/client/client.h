// ONVIF SOAP client: a camera's device object (its service addresses learnt
// from GetCapabilities) and SOAP 1.2 requests to those services, with a
// WS-Security username token when both credentials are set.
//
//   auto dev = onvif::client::NewDevice("192.168.0.64:80");   // GetCapabilities
//   if (!dev.ok()) return dev.error();
//   dev->SetAuth("admin", "secret");
//   auto body = dev->Call("media", "<trt:GetProfiles/>");     // reply bytes
//   pugi::xml_document doc;
//   auto reply = onvif::client::FindReply(doc, *body, "./Envelope/Body/GetProfilesResponse");
//
// Every request is one HTTP POST with a 5 s time-out (a blocking call). Only
// an answer with status 200 gives its body; a body cut short after at least
// one byte counts as the bytes read.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "zel/result.h"

namespace onvif::client {

inline constexpr std::chrono::milliseconds kHTTPTimeout{5000};
inline constexpr std::string_view kDevicePath = "/onvif/device_service";

// The namespaces of the request bodies (prefixes declared on the envelope).
inline constexpr std::string_view kNamespaces =
    R"( xmlns:tds="http://www.onvif.org/ver10/device/wsdl")"
    R"( xmlns:trt="http://www.onvif.org/ver10/media/wsdl")"
    R"( xmlns:tptz="http://www.onvif.org/ver20/ptz/wsdl")"
    R"( xmlns:timg="http://www.onvif.org/ver20/imaging/wsdl")"
    R"( xmlns:tt="http://www.onvif.org/ver10/schema")";

class Device {
 public:
  const std::string& Address() const { return address_; }
  // Service name (lower-cased tag of its capability entry) -> address.
  const std::map<std::string, std::string>& Services() const { return services_; }
  // Sets the credentials only when both are non-empty (no token otherwise).
  void SetAuth(const std::string& account, const std::string& password);
  bool HasAuth() const { return !account_.empty() && !password_.empty(); }

  // The address of a service group: the entry of that name, else the first
  // whose name contains it; "target endpoint service not found" otherwise.
  zel::Result<std::string> Endpoint(std::string_view group) const;
  // Sends `body` (the element inside the SOAP body) to the service of
  // `group`; gives the reply bytes.
  zel::Result<std::string> Call(std::string_view group, std::string_view body) const;

  // The SOAP envelope of a request (with the security header when set).
  std::string Envelope(std::string_view body) const;

 private:
  friend zel::Result<Device> NewDevice(const std::string& address);
  std::string address_;
  std::string account_, password_;
  std::map<std::string, std::string> services_;
};

// Creates the device object: GetCapabilities (category All) at
// "http://<address>/onvif/device_service". Failure: "camera is not available
// at <address> or it does not support ONVIF services".
zel::Result<Device> NewDevice(const std::string& address);

// The service addresses of a GetCapabilities reply: the texts of
// Capabilities/*/XAddr under the lower-cased tag of their parent.
zel::Result<std::map<std::string, std::string>> ReadCapabilities(std::string_view reply);

// POSTs a SOAP envelope; the body of a 200 answer.
zel::Result<std::string> Post(const std::string& url, const std::string& envelope);

// The password digest of a username token: Base64(SHA-1(nonce + created +
// password)), the nonce as raw bytes.
std::string PasswordDigest(std::string_view nonce, std::string_view created,
                           std::string_view password);

// Parses reply bytes (taken as they are, whatever character set they
// declare) into `doc` and finds the element at `path` ("./Envelope/Body/X",
// matched by local names). Errors: the parser's text, or "response faild".
zel::Result<pugi::xml_node> FindReply(pugi::xml_document& doc, std::string_view bytes,
                                      std::string_view path);

// Local name of an element (without its prefix).
std::string_view LocalName(const pugi::xml_node& node);
// The first child element with that local name (any depth when `deep`).
pugi::xml_node Child(const pugi::xml_node& node, std::string_view local, bool deep = false);
// Text of the child at a path of local names ("Exposure/Mode"); empty when absent.
std::string ChildText(const pugi::xml_node& node, std::string_view path);

}  // namespace onvif::client
