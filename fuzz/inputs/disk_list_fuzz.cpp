// The disk-list text as the USB disk library leaves it in the aging tests'
// buffer: every record read must come from a whole record of the text, with
// port and hub of at most four digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "corvane/plugin/servicehandler/trellum/agingtest/agingtest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto records = corvane::servicehandler::trellum::agingtest::ParseDiskList(text);
  if (records.size() > size / 26 + 1) std::abort();
  for (const auto& r : records) {
    if (r.port < 0 || r.port > 9999 || r.hub < 0 || r.hub > 9999) std::abort();
  }
  return 0;
}
