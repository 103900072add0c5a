// A key/value store standing in for the Windows registry: keys in a tree
// below root keys, each key holding named, typed values. Key and value names
// are matched without regard to letter case and kept as first written.
//
//   auto reg = platform::registry::OpenFileRegistry("./config/registry.reg");
//   if (!reg.ok()) ...
//   std::string key = platform::registry::LocalMachine("HARDWARE\\DEVICEMAP\\SERIALCOMM");
//   (*reg)->SetString(key, "\\Device\\Serial0", "COM1");
//   zel::Result<std::vector<Value>> values = (*reg)->Values(key);   // in the order written
//   (*reg)->Import("./tool/touch.reg");                             // REG IMPORT
//
// Paths are "<root>\\<key>\\<subkey>..." with the roots HKEY_LOCAL_MACHINE
// (HKLM), HKEY_CURRENT_USER (HKCU), HKEY_CLASSES_ROOT (HKCR), HKEY_USERS (HKU)
// and HKEY_CURRENT_CONFIG (HKCC). The file-backed store keeps its whole tree
// in one file in .reg text form, rewritten (atomically) after every change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zel/result.h"

namespace platform::registry {

enum class ValueType : uint32_t {
  String = 1,        // REG_SZ
  ExpandString = 2,  // REG_EXPAND_SZ
  Binary = 3,        // REG_BINARY
  DWord = 4,         // REG_DWORD
  MultiString = 7,   // REG_MULTI_SZ
  QWord = 11,        // REG_QWORD
};

struct Value {
  std::string name;  // "" is the key's default value
  ValueType type = ValueType::String;
  std::string text;                  // String, ExpandString
  uint64_t number = 0;               // DWord, QWord
  std::vector<uint8_t> bytes;        // Binary (and any other raw type)
  std::vector<std::string> strings;  // MultiString
  bool operator==(const Value&) const = default;
};

// The error of a key or value that does not exist (compare with Is()).
extern const zel::Error ErrNotExist;  // "The system cannot find the file specified."

// "HKEY_LOCAL_MACHINE\\" + path.
std::string LocalMachine(std::string_view path);

class IRegistry {
 public:
  virtual ~IRegistry() = default;

  // Creates the key and any missing parents; an existing key is no error.
  virtual zel::Error CreateKey(std::string_view path) = 0;
  virtual bool KeyExists(std::string_view path) = 0;
  // Deletes a key that has no subkeys (ErrNotExist when missing; "access is
  // denied: key has subkeys" when it has some).
  virtual zel::Error DeleteKey(std::string_view path) = 0;
  // Deletes a key with everything below it.
  virtual zel::Error DeleteTree(std::string_view path) = 0;
  // The names of the key's subkeys, in the order created.
  virtual zel::Result<std::vector<std::string>> SubKeys(std::string_view path) = 0;

  // A value of an existing key (ErrNotExist for a missing key or value).
  virtual zel::Result<Value> GetValue(std::string_view path, std::string_view name) = 0;
  // Every value of the key, in the order first written.
  virtual zel::Result<std::vector<Value>> Values(std::string_view path) = 0;
  // Writes a value; the key must exist unless `create` is true.
  virtual zel::Error SetValue(std::string_view path, Value value, bool create = true) = 0;
  virtual zel::Error DeleteValue(std::string_view path, std::string_view name) = 0;

  // Typed helpers. GetString takes String and ExpandString values; GetInteger
  // DWord and QWord values; another type fails with
  // "unexpected value type <n>" (the registry's type number).
  zel::Result<std::string> GetString(std::string_view path, std::string_view name);
  zel::Result<uint64_t> GetInteger(std::string_view path, std::string_view name);
  zel::Error SetString(std::string_view path, std::string_view name, std::string_view text);
  zel::Error SetDWord(std::string_view path, std::string_view name, uint32_t number);

  // Applies a registry file as REG IMPORT does: "Windows Registry Editor
  // Version 5.00" or "REGEDIT4", UTF-8 or UTF-16 (with its byte-order mark);
  // [key] creates the key, [-key] deletes it with its subkeys, "name"=...
  // and @=... write values (strings, dword:, hex:, hex(N):, with "\"
  // continuation lines), "name"=- deletes one. The whole file is checked
  // before anything is changed; an error names the line:
  // "import <path>: line 7: ...".
  zel::Error Import(const std::string& regFilePath);
  virtual zel::Error ImportText(std::string_view text, std::string_view sourceName = "<text>") = 0;

  // The whole tree (or the tree below `path`) as .reg text (version 5.00).
  virtual std::string Export(std::string_view path = "") = 0;
};

// A store held in memory only (test double and scratch use).
std::shared_ptr<IRegistry> NewMemoryRegistry();

// The store kept in `filePath` (.reg text); a missing file is an empty store
// created on the first change. Fails when the file cannot be read or parsed.
zel::Result<std::shared_ptr<IRegistry>> OpenFileRegistry(const std::string& filePath);

// The values an installation starts with: a .reg file of this name beside
// the store's file.
inline constexpr std::string_view kSeedFileName = "registry_seed.reg";

// As OpenFileRegistry; a store whose file does not exist yet starts with the
// values of the seed file beside it (kSeedFileName), as the installer writes
// them on a console, and is written at once. Without a seed the store starts
// empty.
zel::Result<std::shared_ptr<IRegistry>> OpenSeededRegistry(const std::string& filePath);

// The program's registry: OpenSeededRegistry of the file named by the
// environment variable TRELLUM_REGISTRY_FILE, else "./config/registry.reg";
// opened on first use.
zel::Result<std::shared_ptr<IRegistry>> Default();

}  // namespace platform::registry
