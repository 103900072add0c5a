#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace platform::registry {
namespace {

namespace fs = std::filesystem;

const std::string kTouchKey = LocalMachine(
    "SYSTEM\\ControlSet001\\Enum\\HID\\VID_222A&PID_0001&COL01\\7&11b7e7ef&0&0000\\Device "
    "Parameters");
const std::string kSerial = LocalMachine("HARDWARE\\DEVICEMAP\\SERIALCOMM");

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/registry_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};

void ExpectSampleImported(IRegistry& reg) {
  EXPECT_EQ(*reg.GetInteger(kTouchKey, "DeviceType"), 1u);
  EXPECT_EQ(*reg.GetString(kTouchKey, "Name"), "Touch \"Panel\" C:\\tool");
  EXPECT_EQ(*reg.GetString(kTouchKey, ""), "default text");
  zel::Result<Value> cal = reg.GetValue(kTouchKey, "calibration");  // names ignore case
  ASSERT_TRUE(cal.ok());
  EXPECT_EQ(cal->type, ValueType::Binary);
  EXPECT_EQ(cal->bytes.size(), 26u);
  EXPECT_EQ(cal->bytes.back(), 0x1a);
  zel::Result<Value> path = reg.GetValue(kTouchKey, "Path");
  EXPECT_EQ(path->type, ValueType::ExpandString);
  EXPECT_EQ(path->text, "%SystemRoot%");
  EXPECT_EQ(reg.GetValue(kTouchKey, "Names")->strings, (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(*reg.GetInteger(kTouchKey, "Big"), 0x0123456789abcdefull);

  zel::Result<std::vector<Value>> serial = reg.Values(kSerial);
  ASSERT_TRUE(serial.ok());
  ASSERT_EQ(serial->size(), 2u);
  EXPECT_EQ((*serial)[0].name, "\\Device\\Serial0");
  EXPECT_EQ((*serial)[1].text, "COM3");
  EXPECT_FALSE(reg.KeyExists(LocalMachine("SYSTEM\\Old")));
}

TEST(RegistryImportTest, SampleFileUtf8AndUtf16) {
  for (const char* file : {"touch.reg", "touch_utf16.reg"}) {
    auto reg = NewMemoryRegistry();
    ASSERT_FALSE(reg->CreateKey(LocalMachine("SYSTEM\\Old\\Child")));
    ASSERT_FALSE(reg->SetString(kSerial, "Gone", "COM9"));
    zel::Error err = reg->Import(std::string(REGISTRY_TESTDATA) + "/" + file);
    ASSERT_FALSE(err) << err.Text();
    SCOPED_TRACE(file);
    ExpectSampleImported(*reg);
  }
}

TEST(RegistryImportTest, BadFileChangesNothingAndNamesLine) {
  auto reg = NewMemoryRegistry();
  struct Case {
    std::string text, error;
  } cases[] = {
      {"hello\n", "line 1: not a registry file"},
      {"REGEDIT4\n\"a\"=\"b\"\n", "line 2: value before any key"},
      {"REGEDIT4\n[HKLM\\A]\n\"a\"=dword:123456789\n", "line 3: bad dword \"123456789\""},
      {"REGEDIT4\n[HKLM\\A]\n\"a\"=hex:1g\n", "line 3: bad hex byte \"1g\""},
      {"REGEDIT4\n[HKXX\\A]\n", "line 2: invalid key path \"HKXX\\\\A\": unknown root key"},
      {"REGEDIT4\n[HKLM\\A\n", "line 2: key line without ']'"},
      {"REGEDIT4\n[HKLM]\n", "line 2: a root key cannot be written"},
      // Unicode files hold UTF-16 text: an odd byte would be lost at the next export.
      {"Windows Registry Editor Version 5.00\n[HKLM\\A]\n\"M\"=hex(7):d,ab,89\n",
       "line 3: UTF-16 text with an odd number of bytes (3)"},
  };
  for (const Case& c : cases) {
    zel::Error err = reg->ImportText(c.text, "x.reg");
    ASSERT_TRUE(err) << c.text;
    EXPECT_EQ(err.Text().rfind("import x.reg: " + c.error, 0), 0u) << err.Text();
  }
  EXPECT_EQ(reg->Import("/nonexistent.reg").Text(),
            "import /nonexistent.reg: No such file or directory");
  EXPECT_FALSE(reg->KeyExists("HKLM\\A"));
}

TEST(RegistryTest, KeysAndValues) {
  auto reg = NewMemoryRegistry();
  const std::string key =
      LocalMachine("SYSTEM\\ControlSet001\\Services\\Tcpip\\Parameters\\Interfaces\\{X}");
  EXPECT_TRUE(reg->GetInteger(key, "EnableDHCP").error().Is(ErrNotExist));
  Value dhcp;
  dhcp.name = "EnableDHCP";
  EXPECT_TRUE(reg->SetValue(key, dhcp, /*create=*/false).Is(ErrNotExist));
  ASSERT_FALSE(reg->SetDWord(key, "EnableDHCP", 1));
  ASSERT_FALSE(reg->SetDWord(key, "enabledhcp", 0));  // same value, first spelling kept
  zel::Result<std::vector<Value>> values = reg->Values(key);
  ASSERT_EQ(values->size(), 1u);
  EXPECT_EQ((*values)[0].name, "EnableDHCP");
  EXPECT_EQ((*values)[0].number, 0u);
  EXPECT_EQ(reg->GetString(key, "EnableDHCP").error().Text(), "unexpected value type 4");

  EXPECT_TRUE(reg->KeyExists("hklm\\system\\CONTROLSET001"));
  EXPECT_EQ(*reg->SubKeys(LocalMachine("SYSTEM")), (std::vector<std::string>{"ControlSet001"}));
  EXPECT_EQ(reg->DeleteKey(LocalMachine("SYSTEM")).Text(), "access is denied: key has subkeys");
  EXPECT_FALSE(reg->DeleteKey(key));
  EXPECT_TRUE(reg->DeleteKey(key).Is(ErrNotExist));
  EXPECT_FALSE(reg->DeleteTree(LocalMachine("SYSTEM")));
  EXPECT_FALSE(reg->KeyExists(LocalMachine("SYSTEM\\ControlSet001")));
  EXPECT_TRUE(reg->DeleteTree("HKLM"));
  EXPECT_TRUE(reg->CreateKey("HKLM\\\\x"));
}

TEST(FileRegistryTest, PersistsEveryTypeAndReopens) {
  TempDir dir;
  const std::string file = dir.Path("config/registry.reg");
  {
    zel::Result<std::shared_ptr<IRegistry>> reg = OpenFileRegistry(file);
    ASSERT_TRUE(reg.ok()) << reg.error().Text();
    ASSERT_FALSE((*reg)->Import(std::string(REGISTRY_TESTDATA) + "/touch.reg"));
    ASSERT_FALSE((*reg)->SetString(kTouchKey, "Multi", "line1\nline2"));
    ASSERT_FALSE((*reg)->CreateKey(LocalMachine("SOFTWARE\\Empty")));
  }
  zel::Result<std::shared_ptr<IRegistry>> again = OpenFileRegistry(file);
  ASSERT_TRUE(again.ok()) << again.error().Text();
  ExpectSampleImported(**again);
  EXPECT_EQ(*(*again)->GetString(kTouchKey, "Multi"), "line1\nline2");
  EXPECT_TRUE((*again)->KeyExists(LocalMachine("SOFTWARE\\Empty")));
  EXPECT_FALSE(fs::exists(file + ".tmp"));

  std::ofstream(dir.Path("broken.reg")) << "garbage\n";
  EXPECT_EQ(OpenFileRegistry(dir.Path("broken.reg")).error().Text().rfind("open registry ", 0), 0u);
}

// A fresh installation starts from the seed beside the store; an existing
// store is never reseeded, so values written since stay.
TEST(FileRegistryTest, FreshStoreStartsFromTheSeed) {
  TempDir dir;
  const std::string file = dir.Path("config/registry.reg");
  fs::create_directories(dir.Path("config"));
  std::ofstream(dir.Path("config/registry_seed.reg"))
      << "Windows Registry Editor Version 5.00\n\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\n\"Version\"=\"V1\"\n";
  const std::string key = LocalMachine("SOFTWARE\\Vendor");
  {
    auto reg = OpenSeededRegistry(file);
    ASSERT_TRUE(reg.ok()) << reg.error().Text();
    EXPECT_EQ(*(*reg)->GetString(key, "Version"), "V1");
    ASSERT_FALSE((*reg)->SetString(key, "Version", "V2"));
  }
  EXPECT_TRUE(fs::exists(file));
  auto again = OpenSeededRegistry(file);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*(*again)->GetString(key, "Version"), "V2");

  // Without a seed the store starts empty; a broken seed fails clearly.
  auto bare = OpenSeededRegistry(dir.Path("other/registry.reg"));
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE((*bare)->KeyExists(key));
  fs::create_directories(dir.Path("bad"));
  std::ofstream(dir.Path("bad/registry_seed.reg")) << "garbage\n";
  EXPECT_EQ(OpenSeededRegistry(dir.Path("bad/registry.reg")).error().Text().rfind(
                "seed registry " + dir.Path("bad/registry.reg") + ": import ", 0),
            0u);
}

TEST(FileRegistryTest, DefaultUsesEnvironmentFile) {
  TempDir dir;
  setenv("TRELLUM_REGISTRY_FILE", dir.Path("r.reg").c_str(), 1);
  zel::Result<std::shared_ptr<IRegistry>> reg = Default();
  ASSERT_TRUE(reg.ok());
  ASSERT_FALSE((*reg)->SetString(kSerial, "a", "COM1"));
  EXPECT_TRUE(fs::exists(dir.Path("r.reg")));
  EXPECT_EQ(Default()->get(), reg->get());
  unsetenv("TRELLUM_REGISTRY_FILE");
}

}  // namespace
}  // namespace platform::registry
