#include "corvane/plugin/hwcontroller/trellum/mcu/internal/timecode.h"

#include <limits>
#include <string>
#include <vector>

#include "zel/format.h"

namespace corvane::hwcontroller::trellum::mcu::internal {
namespace {

constexpr std::string_view kIllegal = "time param illegal ";

std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

zel::Result<int64_t> Part(std::string_view text) {
  auto n = Atoi(text);
  if (!n.ok()) return zel::Error(std::string(kIllegal) + n.error().Text());
  return n;
}

}  // namespace

zel::Result<int64_t> Atoi(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return zel::Error(zel::Format("strconv.Atoi: parsing %q: %s", std::string(text), why));
  };
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return fail("invalid syntax");
  uint64_t value = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid syntax");
    if (value > (std::numeric_limits<uint64_t>::max() - 9) / 10) overflow = true;
    if (!overflow) value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (overflow || value > limit) return fail("value out of range");
  return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

zel::Result<TimeCode> ParseTimeCode(std::string_view text) {
  if (text.empty()) text = "0:0:0";
  std::vector<std::string_view> parts = Split(text, ':');
  if (parts.size() < 3) return zel::Error(std::string(kIllegal));
  TimeCode tc;
  int64_t* fields[] = {&tc.Hour, &tc.Minute, &tc.Second};
  for (size_t i = 0; i < 3; ++i) {
    auto n = Part(parts[i]);
    if (!n.ok()) return n.error();
    *fields[i] = *n;
  }
  if (parts.size() == 4) {
    auto n = Part(parts[3]);
    if (!n.ok()) return n.error();
    tc.Frame = *n;
  }
  if (tc.Hour < 0 || tc.Hour > 24 || tc.Minute < 0 || tc.Minute > 59 || tc.Second < 0 ||
      tc.Second > 59 || tc.Frame < 0) {
    return zel::Error(std::string(kIllegal));
  }
  return tc;
}

}  // namespace corvane::hwcontroller::trellum::mcu::internal
