#include "onvif/client/client.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cctype>
#include <ctime>

#include "platform/http/http.h"
#include "zel/base64.h"
#include "zel/xml.h"

namespace onvif::client {

namespace {

constexpr std::string_view kUnavailable =
    "camera is not available or it does not support ONVIF services";

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string NowCreated() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

std::string PasswordDigest(std::string_view nonce, std::string_view created,
                           std::string_view password) {
  std::string input;
  input.reserve(nonce.size() + created.size() + password.size());
  input.append(nonce).append(created).append(password);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  return zel::Base64Encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

void Device::SetAuth(const std::string& account, const std::string& password) {
  if (account.empty() || password.empty()) return;
  account_ = account;
  password_ = password;
}

zel::Result<std::string> Device::Endpoint(std::string_view group) const {
  const std::string want = Lower(group);
  if (auto it = services_.find(want); it != services_.end() && !it->second.empty()) return it->second;
  for (const auto& [name, addr] : services_) {
    if (name.find(want) != std::string::npos && !addr.empty()) return addr;
  }
  return zel::Error("target endpoint service not found");
}

std::string Device::Envelope(std::string_view body) const {
  std::string e = R"(<?xml version="1.0" encoding="UTF-8"?>)";
  e += R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope")";
  e += kNamespaces;
  e += "><s:Header>";
  if (HasAuth()) {
    unsigned char raw[16];
    if (RAND_bytes(raw, sizeof raw) != 1) {
      for (auto& b : raw) b = static_cast<unsigned char>(std::rand());
    }
    const std::string nonce(reinterpret_cast<const char*>(raw), sizeof raw);
    const std::string created = NowCreated();
    e += R"(<wsse:Security s:mustUnderstand="1")"
         R"( xmlns:wsse="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd")"
         R"( xmlns:wsu="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd">)";
    e += "<wsse:UsernameToken><wsse:Username>" + zel::EscapeXMLText(account_) + "</wsse:Username>";
    e += R"(<wsse:Password Type="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest">)";
    e += PasswordDigest(nonce, created, password_) + "</wsse:Password>";
    e += R"(<wsse:Nonce EncodingType="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary">)";
    e += zel::Base64Encode(nonce) + "</wsse:Nonce>";
    e += "<wsu:Created>" + created + "</wsu:Created></wsse:UsernameToken></wsse:Security>";
  }
  e += "</s:Header><s:Body>";
  e.append(body);
  e += "</s:Body></s:Envelope>";
  return e;
}

zel::Result<std::string> Post(const std::string& url, const std::string& envelope) {
  platform::http::Request req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"Content-Type", "application/soap+xml; charset=utf-8"}};
  req.body = envelope;
  req.timeout = kHTTPTimeout;
  // The body is collected here, so that what arrived before a connection
  // closed early is still at hand.
  std::string body;
  req.onBody = [&body](std::string_view piece) {
    body.append(piece);
    return true;
  };
  auto res = platform::http::Do(req);
  if (!res.ok()) {
    // A body cut short (the peer closed before its announced length) after
    // at least one byte counts as the bytes read.
    const std::string& why = res.error().Text();
    const bool cutShort = why.find("transfer closed") != std::string::npos ||
                          why.find("unexpected EOF") != std::string::npos ||
                          why.find("Partial") != std::string::npos;
    if (cutShort && !body.empty()) return body;
    return res.error();
  }
  if (res->status != 200) return zel::Error(std::string(kUnavailable));
  return body;
}

zel::Result<std::string> Device::Call(std::string_view group, std::string_view body) const {
  auto url = Endpoint(group);
  if (!url.ok()) return url.error();
  return Post(*url, Envelope(body));
}

zel::Result<Device> NewDevice(const std::string& address) {
  Device dev;
  dev.address_ = address;
  const std::string failure =
      "camera is not available at " + address + " or it does not support ONVIF services";
  auto body = Post("http://" + address + std::string(kDevicePath),
                   dev.Envelope("<tds:GetCapabilities><tds:Category>All</tds:Category>"
                                "</tds:GetCapabilities>"));
  if (!body.ok()) return zel::Error(failure);
  auto services = ReadCapabilities(*body);
  if (!services.ok()) return zel::Error(failure);
  dev.services_ = std::move(*services);
  return dev;
}

zel::Result<std::map<std::string, std::string>> ReadCapabilities(std::string_view bytes) {
  pugi::xml_document doc;
  auto reply = FindReply(doc, bytes, "./Envelope/Body/GetCapabilitiesResponse/Capabilities");
  if (!reply.ok()) return reply.error();
  std::map<std::string, std::string> services;
  for (pugi::xml_node cap : reply->children()) {
    if (cap.type() != pugi::node_element) continue;
    pugi::xml_node x = Child(cap, "XAddr");
    if (!x) continue;
    services[Lower(LocalName(cap))] = x.text().get();
  }
  return services;
}

std::string_view LocalName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  if (auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  return name;
}

pugi::xml_node Child(const pugi::xml_node& node, std::string_view local, bool deep) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() != pugi::node_element) continue;
    if (LocalName(c) == local) return c;
  }
  if (deep) {
    for (pugi::xml_node c : node.children()) {
      if (c.type() != pugi::node_element) continue;
      if (pugi::xml_node found = Child(c, local, true)) return found;
    }
  }
  return {};
}

std::string ChildText(const pugi::xml_node& node, std::string_view path) {
  pugi::xml_node cur = node;
  while (!path.empty() && cur) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    cur = Child(cur, part);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return cur ? std::string(cur.text().get()) : std::string();
}

zel::Result<pugi::xml_node> FindReply(pugi::xml_document& doc, std::string_view bytes,
                                      std::string_view path) {
  // The declared character set is not converted: the bytes are read as UTF-8.
  pugi::xml_parse_result parsed =
      doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) return zel::Error(std::string("XML syntax error: ") + parsed.description());
  if (path.starts_with("./")) path.remove_prefix(2);
  pugi::xml_node cur = doc;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    cur = Child(cur, part);
    if (!cur) return zel::Error("response faild");
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return cur;
}

}  // namespace onvif::client
