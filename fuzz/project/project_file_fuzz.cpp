// Project files as a user or a device could hand them over: the checker
// either rejects them or describes blocks that lie wholly inside the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvane/plugin/servicehandler/project/project/internal/projectfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace pf = corvane::servicehandler::project::project::projectfile;
  static const std::string path = "/tmp/fuzz_projectfile_" + std::to_string(::getpid());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  auto info = pf::Check(path);
  if (info.ok()) {
    if (info->positions.size() != info->nodes.size()) std::abort();
    int64_t at = -1;
    for (const auto& p : info->positions) {
      if (p.offset < 0 || p.length < 6 || p.offset + p.length > static_cast<int64_t>(size)) std::abort();
      if (at >= 0 && p.offset != at) std::abort();  // blocks follow each other
      at = p.offset + p.length;
      if (data[p.offset] != 2 || data[p.offset + 1] != 0) std::abort();
    }
  }
  return 0;
}
