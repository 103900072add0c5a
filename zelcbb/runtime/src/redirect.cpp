#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime.h"
#include "zel/format.h"

namespace zel::internal {
namespace {
Error Redirect(int fd, int target, std::FILE* stream, const char* what) {
  if (fd < 0) return Errorf("redirect %s: invalid file descriptor %d", what, fd);
  std::fflush(stream);
  if (::dup2(fd, target) < 0) return Errorf("redirect %s: %s", what, std::strerror(errno));
  return {};
}
}  // namespace

Error Redirector::RedirectStderr(int fd) { return Redirect(fd, STDERR_FILENO, stderr, "stderr"); }
Error Redirector::RedirectStdoutput(int fd) {
  return Redirect(fd, STDOUT_FILENO, stdout, "stdout");
}

}  // namespace zel::internal
