// Call tracing into the default log.
//
//   zel::Error Service::Set(int64_t v, const std::string& name) {
//     trace::TraceParam end(v, name);   // debug: "TraceParam Set start now:<ms>, a:5, b:x"
//     ...
//     end(err);                          // info:  "TraceParam Set end cost:1.5ms, a:<nil>"
//   }
//
// Arguments and results are written with conver::Convert2String, lettered
// a, b, c, ... in order.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "corvane/common/util/conver/conver.h"

namespace corvane::util::trace {

namespace detail {
// "name" of "ret ns::Class::name(args)".
std::string FunctionName(std::string_view prettyName);
void LogStart(const std::string& name, const std::string& args);
void LogEnd(const std::string& name, std::chrono::steady_clock::duration cost,
            const std::string& results);

template <class... A>
std::string Letters(const A&... values) {
  std::string out;
  char letter = 'a';
  ((out += ", ", out += letter++, out += ':', out += conver::Convert2String(values)), ...);
  return out;
}
}  // namespace detail

template <class... A>
class TraceParam {
 public:
  // Logs the start of the calling operation with its arguments.
  // The caller's name comes from __builtin_FUNCTION (g++ and clang both have it;
  // clang 14 cannot compile std::source_location of libstdc++ 12).
  explicit TraceParam(const A&... args, const char* function = __builtin_FUNCTION())
      : name_(detail::FunctionName(function)), start_(std::chrono::steady_clock::now()) {
    detail::LogStart(name_, detail::Letters(args...));
  }

  // Logs the end of the operation with its results and the time it took.
  template <class... R>
  void operator()(const R&... results) const {
    detail::LogEnd(name_, std::chrono::steady_clock::now() - start_, detail::Letters(results...));
  }

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::chrono::steady_clock::time_point start_;
};

template <class... A>
TraceParam(const A&...) -> TraceParam<A...>;

}  // namespace corvane::util::trace
