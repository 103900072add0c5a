// Keeps camera passwords enciphered at rest: AES-256-GCM with a random key
// made once per installation and kept in a file readable by its owner only
// (0600). A stored value is "enc1:" and the Base64 of nonce, cipher text and
// tag; a value that does not decipher (a password stored in plain text by an
// older version) is handed back as stored.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "zel/result.h"

namespace corvane::datacenter::manager::internal::userdata::dboperator {

class PasswordCipher {
 public:
  // Reads the key file, or makes a new random key there when it does not
  // exist (with its directory).
  static zel::Result<std::shared_ptr<PasswordCipher>> Open(const std::string& keyFile);
  explicit PasswordCipher(const std::array<uint8_t, 32>& key) : key_(key) {}

  zel::Result<std::string> Encipher(const std::string& plain) const;
  // The plain password, or the stored text when it is not one of ours.
  std::string Decipher(const std::string& stored) const;

 private:
  std::array<uint8_t, 32> key_;
};

}  // namespace corvane::datacenter::manager::internal::userdata::dboperator
