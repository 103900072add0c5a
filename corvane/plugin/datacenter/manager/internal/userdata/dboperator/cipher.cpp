#include "corvane/plugin/datacenter/manager/internal/userdata/dboperator/cipher.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "zel/base64.h"

namespace corvane::datacenter::manager::internal::userdata::dboperator {

namespace {

constexpr std::string_view kPrefix = "enc1:";
constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;

zel::Error SysError(const std::string& what, const std::string& path) {
  return zel::Error(what + " " + path + ": " + std::strerror(errno));
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

}  // namespace

zel::Result<std::shared_ptr<PasswordCipher>> PasswordCipher::Open(const std::string& keyFile) {
  if (keyFile.empty()) return zel::Error("password key file is not configured");
  std::array<uint8_t, 32> key{};
  int fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t n = ::read(fd, key.data(), key.size());
    uint8_t extra;
    ssize_t more = ::read(fd, &extra, 1);
    ::close(fd);
    if (n != static_cast<ssize_t>(key.size()) || more != 0) {
      return zel::Error("password key file " + keyFile + " is not a key");
    }
    return std::make_shared<PasswordCipher>(key);
  }
  if (errno != ENOENT) return SysError("open", keyFile);
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::path(keyFile).parent_path();
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    return zel::Error("password key: no random bytes");
  }
  // Written to a temporary name and renamed, so a crash never leaves half a key.
  const std::string tmp = keyFile + ".tmp";
  fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return SysError("create", tmp);
  bool written =
      ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(tmp.c_str(), keyFile.c_str()) != 0) {
    zel::Error err = SysError("write", keyFile);
    ::unlink(tmp.c_str());
    return err;
  }
  return std::make_shared<PasswordCipher>(key);
}

zel::Result<std::string> PasswordCipher::Encipher(const std::string& plain) const {
  if (plain.empty()) return std::string();
  std::vector<uint8_t> out(kNonce + plain.size() + kTag);
  if (RAND_bytes(out.data(), kNonce) != 1) return zel::Error("encipher password: no random bytes");
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int tail = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), out.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data() + kNonce, &len,
                        reinterpret_cast<const uint8_t*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonce + len, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag,
                          out.data() + kNonce + plain.size()) != 1) {
    return zel::Error("encipher password failed");
  }
  return std::string(kPrefix) + zel::Base64Encode(out);
}

std::string PasswordCipher::Decipher(const std::string& stored) const {
  if (stored.rfind(kPrefix, 0) != 0) return stored;
  auto raw = zel::Base64Decode(std::string_view(stored).substr(kPrefix.size()));
  if (!raw.ok() || raw->size() < kNonce + kTag) return stored;
  const auto* bytes = reinterpret_cast<const uint8_t*>(raw->data());
  const std::size_t textLen = raw->size() - kNonce - kTag;
  std::string plain(textLen, '\0');
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int tail = 0;
  std::array<uint8_t, kTag> tag{};
  std::memcpy(tag.data(), bytes + kNonce + textLen, kTag);
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), bytes) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()), &len, bytes + kNonce,
                        static_cast<int>(textLen)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<uint8_t*>(plain.data()) + len, &tail) != 1) {
    return stored;
  }
  return plain;
}

}  // namespace corvane::datacenter::manager::internal::userdata::dboperator
