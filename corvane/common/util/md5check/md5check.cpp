#include "corvane/common/util/md5check/md5check.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "corvane/common/util/internal/oserror.h"

namespace corvane::util::md5check {

using internal::PathError;

zel::Result<std::string> MD5Sum(const std::string& path, int64_t offset, int whence) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return PathError("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return zel::Error("can't calculate MD5 for a directory");
  if (whence < 0 || whence > 2) return PathError("seek", path, EINVAL);

  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { close(*f); });
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (lseek(fd, static_cast<off_t>(offset), kWhence[whence]) < 0) {
    return PathError("seek", path, errno);
  }

  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
    return zel::Error("md5: digest unavailable");
  }
  std::vector<unsigned char> buf(bufferSize);
  for (;;) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return PathError("read", path, errno);
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace corvane::util::md5check
