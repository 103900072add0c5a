// A .reg file as any tool could leave it: ImportText into an empty in-memory
// store. A rejected file must leave the store untouched; an accepted one must
// export to text that imports again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace reg = platform::registry;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto store = reg::NewMemoryRegistry();
  const std::string empty = store->Export();
  if (store->ImportText(text, "fuzz.reg")) {
    if (store->Export() != empty) std::abort();
    return 0;
  }
  const std::string exported = store->Export();
  auto again = reg::NewMemoryRegistry();
  if (again->ImportText(exported, "export.reg")) std::abort();
  (void)again->Export();
  return 0;
}
