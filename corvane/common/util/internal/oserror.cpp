#include "corvane/common/util/internal/oserror.h"

#include <cstring>

namespace corvane::util::internal {

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  // "No such file or directory" -> "no such file or directory"; leave acronyms alone.
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

zel::Error PathError(const std::string& op, const std::string& path, int err) {
  return zel::Error(op + " " + path + ": " + ErrnoText(err));
}

zel::Error PathError(const std::string& op, const std::string& path, const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return PathError(op, path, ec.value());
  }
  return zel::Error(op + " " + path + ": " + ec.message());
}

}  // namespace corvane::util::internal
