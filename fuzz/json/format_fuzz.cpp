// Outside texts used as format strings (log lines built from peer data must
// never crash the formatter).
#include <chrono>
#include <cstdint>
#include <string>

#include "zel/format.h"
#include "zel/list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view f(reinterpret_cast<const char*>(data), size);
  const zel::List<std::string> list{"a", "b"};
  (void)zel::Format(f, 42, -7, "text", 0.5, true, list, std::chrono::milliseconds(1500),
                    zel::Error("e"), zel::ToBytes("\xff\x00"));
  (void)zel::Format(f);
  return 0;
}
