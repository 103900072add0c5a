#include "corvane/plugin/protocolhandler/http/route/parse.h"

#include <strings.h>

#include <cctype>
#include <pugixml.hpp>

namespace corvane::protocolhandler::http::route {

namespace {

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ::strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

BodyKind KindOf(std::string_view contentType) {
  if (StartsWithNoCase(contentType, "application/json")) return BodyKind::JSON;
  if (StartsWithNoCase(contentType, "application/x-www-form-urlencoded") ||
      StartsWithNoCase(contentType, "multipart/form-data"))
    return BodyKind::Form;
  if (StartsWithNoCase(contentType, "text/xml") || StartsWithNoCase(contentType, "application/xml"))
    return BodyKind::XML;
  return BodyKind::Unsupported;
}

zel::Result<FieldTexts> FormFields(const platform::web::Ctx& c) {
  if (StartsWithNoCase(c.ContentType(), "multipart/form-data")) {
    auto form = c.MultipartFormData();
    if (!form.ok()) return form.error();
    return form->values;
  }
  return platform::web::ParseQueryString(c.Body());
}

zel::Result<FieldTexts> XMLFields(std::string_view xml) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed) return zel::Error(std::string("failed to unmarshal: ") + parsed.description());
  pugi::xml_node root = doc.document_element();
  if (!root) return zel::Error("failed to unmarshal: EOF");
  FieldTexts out;
  for (pugi::xml_attribute a : root.attributes()) out.emplace_back(a.name(), a.value());
  for (pugi::xml_node n : root.children()) {
    if (n.type() == pugi::node_element) out.emplace_back(n.name(), n.child_value());
  }
  return out;
}

namespace detail {

std::vector<std::string_view> Find(const FieldTexts& texts, std::string_view key, bool exact) {
  std::vector<std::string_view> out;
  for (const auto& [k, v] : texts) {
    if (exact ? k == key : EqualNoCase(k, key)) out.push_back(v);
  }
  return out;
}

zel::Error ConversionError(std::string_view key) {
  return zel::Error("schema: error converting value for \"" + std::string(key) + "\"");
}

}  // namespace detail

zel::Result<int64_t> QueryInt(const platform::web::Ctx& c, std::string_view key, int64_t def) {
  if (!c.HasQuery(key)) return def;
  const std::string value = c.Query(key);
  std::string_view digits = value;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  int64_t v = 0;
  bool ok = !digits.empty();
  for (char ch : digits) ok = ok && std::isdigit(static_cast<unsigned char>(ch));
  if (ok) {
    auto [end, ec] = std::from_chars(value.data() + (value.front() == '+' ? 1 : 0),
                                     value.data() + value.size(), v);
    ok = ec == std::errc() && end == value.data() + value.size();
  }
  if (!ok) return zel::Error("invalid " + std::string(key) + ":" + value);
  return v;
}

std::string QueryText(const platform::web::Ctx& c, std::string_view key) { return c.Query(key); }

}  // namespace corvane::protocolhandler::http::route
