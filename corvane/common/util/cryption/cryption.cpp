#include "corvane/common/util/cryption/cryption.h"

#include <filesystem>

#include "platform/service/command.h"

namespace corvane::util::cryption {

zel::Error Decrypt(const std::string& inputPath, const std::string& outputPath) {
  std::error_code ec;
  std::filesystem::path tool = std::filesystem::absolute(kDecryptTool, ec);
  if (ec) return zel::Error(ec.message());
  return platform::service::RunCommand({tool.lexically_normal().string(), inputPath, outputPath})
      .error;
}

}  // namespace corvane::util::cryption
