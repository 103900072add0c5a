// Text conversion, JSON text and the PowerShell call.
//
//   conver::Convert2String(42)                  // "42"
//   conver::JSON(std::map<std::string,int>{...}) // "{\"a\":1}"
//   conver::ConvertByte2String(bytes, "GB18030") // UTF-8 text
//   zel::Result<std::string> out = conver::CallPowershell("Get-NetSwitchTeam");
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/service/command.h"
#include "zel/format.h"
#include "zel/json.h"
#include "zel/list.h"
#include "zel/result.h"

namespace corvane::util::conver {

// The compact JSON text of `v` (zel::json: the system's JSON conventions);
// when it cannot be written, "convert json failed for v:%+v, err:%v".
template <class T>
std::string JSON(const T& v) {
  zel::Result<std::string> text = zel::json::TryMarshal(v);
  if (text) return std::move(text).value();
  if constexpr (requires(std::string & s, const T& x, const zel::FormatSpec& f) {
                  zel::Formatter<T>::Append(s, x, f);
                }) {
    return zel::Format("convert json failed for v:%+v, err:%v", v, text.error());
  } else {
    return zel::Format("convert json failed for v:%s, err:%v", "?", text.error());
  }
}

// Text of a value held in a std::any: texts, byte strings, errors, numbers and
// booleans; "nil" when empty; anything else is written as its type's name.
std::string AnyToString(const std::any& v);

// "nil" for an absent value; the bytes of a byte string as text; a text as it
// is; an error's text; anything else as its JSON text.
template <class T>
std::string Convert2String(const T& v) {
  if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
    return "nil";
  } else if constexpr (std::is_same_v<T, std::any>) {
    return AnyToString(v);
  } else if constexpr (std::is_same_v<T, zel::Error>) {
    return v ? v.Text() : "nil";
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    if constexpr (std::is_pointer_v<T>) {
      if (v == nullptr) return "nil";
    }
    return std::string(std::string_view(v));
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>> ||
                       std::is_same_v<T, std::vector<char>> || std::is_same_v<T, zel::Bytes>) {
    return std::string(v.begin(), v.end());
  } else if constexpr (requires { v == nullptr; }) {
    if (v == nullptr) return "nil";
    return Convert2String(*v);
  } else {
    return JSON(v);
  }
}

// With "GB18030" the bytes are decoded from GB18030 into UTF-8 (empty on a
// decoding failure); with any other character set they are taken as they are.
std::string ConvertByte2String(std::string_view bytes, std::string_view charset);

// Runs "powershell.exe" with `command` as its one argument; standard output
// and standard error together, decoded from GB18030 and trimmed. A failed run
// gives "<run error>: \n<output>".
zel::Result<std::string> CallPowershell(const std::string& command);

// Replaces the process runner behind CallPowershell (tests); null restores it.
using PowershellRunner = std::function<platform::service::CommandResult(const std::string&)>;
void SetPowershellRunner(PowershellRunner runner);

}  // namespace corvane::util::conver
