// Request parsing of the route components.
//
//   model::Light light;
//   if (zel::Error err = route::ParseBody(c, light)) ...;   // by Content-Type
//   PtzSignalQuery q;
//   if (zel::Error err = route::ParseQuery(c, q)) ...;      // query keys = JSON keys
//
// Body: "application/json" as JSON (only the keys present change the record,
// unknown keys are ignored, a value that does not fit its field fails with the
// decoder's text); "application/x-www-form-urlencoded" and
// "multipart/form-data" as form fields and "text/xml" / "application/xml" as
// the root element's child elements and attributes, matched to the record's
// JSON keys without regard to case; any other content type, none included,
// fails with "Unprocessable Entity".
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/web/web.h"
#include "zel/json.h"
#include "zel/list.h"
#include "zel/record.h"
#include "zel/result.h"

namespace corvane::protocolhandler::http::route {

// Texts by key, in order; a key may repeat.
using FieldTexts = std::vector<std::pair<std::string, std::string>>;

enum class BodyKind { JSON, Form, XML, Unsupported };
// The body kind for a Content-Type header value.
BodyKind KindOf(std::string_view contentType);

// The form fields of an urlencoded or multipart body.
zel::Result<FieldTexts> FormFields(const platform::web::Ctx& c);
// The root element's attributes and child elements of an XML text.
zel::Result<FieldTexts> XMLFields(std::string_view xml);

namespace detail {

std::vector<std::string_view> Find(const FieldTexts& texts, std::string_view key, bool exact);
zel::Error ConversionError(std::string_view key);

template <class T>
struct IsSequence : std::false_type {};
template <class T>
struct IsSequence<std::vector<T>> : std::true_type {};
template <class T>
struct IsSequence<zel::List<T>> : std::true_type {};

// One text as the JSON value that a member of type T reads.
template <class T>
zel::Result<zel::json::Value> TextValue(std::string_view text, std::string_view key) {
  if constexpr (std::is_same_v<T, std::string>) {
    return zel::json::Value(std::string(text));
  } else if constexpr (std::is_same_v<T, bool>) {
    if (text == "true" || text == "1" || text == "on") return zel::json::Value(true);
    if (text == "false" || text == "0" || text == "off" || text.empty())
      return zel::json::Value(false);
    return ConversionError(key);
  } else if constexpr (std::is_enum_v<T>) {
    return TextValue<std::underlying_type_t<T>>(text, key);
  } else if constexpr (std::is_integral_v<T>) {
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return ConversionError(key);
    return zel::json::Value(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return ConversionError(key);
    return zel::json::Value(v);
  } else {
    // Records, maps and the like: the text is their JSON.
    auto v = zel::json::Parse(text);
    if (!v.ok()) return ConversionError(key);
    return std::move(v).value();
  }
}

}  // namespace detail

// Fills the record's fields from texts whose keys equal the fields' JSON keys
// (without regard to case unless `exact`); lists take every text of their key.
template <zel::Record T>
zel::Error FillFromTexts(const FieldTexts& texts, T& out, bool exact = false) {
  zel::json::Object obj;
  zel::Error failed;
  zel::VisitFieldsFlat(out, [&](const zel::FieldInfo& f, auto& member) {
    using M = std::decay_t<decltype(member)>;
    if (failed || !f.in_json) return;
    std::vector<std::string_view> found = detail::Find(texts, f.key, exact);
    if (found.empty()) return;
    if constexpr (detail::IsSequence<M>::value) {
      zel::json::Array items;
      for (std::string_view t : found) {
        auto v = detail::TextValue<typename M::value_type>(t, f.key);
        if (!v.ok()) {
          failed = v.error();
          return;
        }
        items.push_back(std::move(v).value());
      }
      obj.Append(std::string(f.key), std::move(items));
    } else {
      auto v = detail::TextValue<M>(found.front(), f.key);
      if (!v.ok()) {
        failed = v.error();
        return;
      }
      obj.Append(std::string(f.key), std::move(v).value());
    }
  });
  if (failed) return failed;
  return zel::json::FromValue(zel::json::Value(std::move(obj)), out);
}

// Fills `out` from the request body by its content type (rules above).
template <class T>
zel::Error ParseBody(const platform::web::Ctx& c, T& out) {
  switch (KindOf(c.ContentType())) {
    case BodyKind::JSON:
      return zel::json::Unmarshal(c.Body(), out);
    case BodyKind::Form:
      if constexpr (zel::Record<T>) {
        auto fields = FormFields(c);
        if (!fields.ok()) return fields.error();
        return FillFromTexts(*fields, out);
      }
      break;
    case BodyKind::XML:
      if constexpr (zel::Record<T>) {
        auto fields = XMLFields(c.Body());
        if (!fields.ok()) return fields.error();
        return FillFromTexts(*fields, out);
      }
      break;
    case BodyKind::Unsupported:
      break;
  }
  return zel::Error("Unprocessable Entity");
}

// Fills the record from the query parameters whose keys equal its JSON keys
// (letter case counts).
template <zel::Record T>
zel::Error ParseQuery(const platform::web::Ctx& c, T& out) {
  return FillFromTexts(c.QueryArgs(), out, true);
}

// The first value of query parameter `key` (exact key) as a whole number;
// `def` when absent; the error "invalid <key>:<value>" when it does not parse.
zel::Result<int64_t> QueryInt(const platform::web::Ctx& c, std::string_view key, int64_t def);
// The first value of query parameter `key`, or the empty text.
std::string QueryText(const platform::web::Ctx& c, std::string_view key);

}  // namespace corvane::protocolhandler::http::route
