// The upgrade component against fake hardware, a memory registry and
// stand-in tools (shell scripts) run as real processes.
#include "corvane/plugin/servicehandler/trellum/upgrade/upgrade.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>

#include "corvane/common/protocol/config/device.h"
#include "corvane/plugin/servicehandler/trellum/upgrade/testing/fakes.h"
#include "corvane/plugin/servicehandler/trellum/upgrade/testing/package.h"

namespace corvane::servicehandler::trellum::upgrade {
namespace {

namespace fs = std::filesystem;
namespace model = protocol::model;
using namespace std::chrono_literals;
using testing::Encipher;
using testing::Timeline;
using Lines = std::vector<std::string>;

constexpr char kHwKey[] = "SOFTWARE\\Trellum\\Hardware";
constexpr char kAllNew[] =
    R"([{"name":"FPGA","version":"F2"},{"name":"Main_Mcu","version":"M2"},)"
    R"({"name":"Midi_Mcu","version":"D2"},{"name":"TimeCode_Mcu","version":"T2"},)"
    R"({"name":"Corvane","version":"9.9"}])";

std::string Bytes(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 97);
  return s;
}

class UpgradeTest : public ::testing::Test {
 public:
  void SetUp() override {
    registry = platform::registry::NewMemoryRegistry();
    testing::WriteScript(
        dir.path() / "tool/encrypt.sh",
        std::string("echo \"$1\" >> \"$(dirname \"$0\")/decrypted\"\n") + testing::kDecryptScript);
    testing::WriteScript(dir.path() / "tool/isp.sh",
                         "cp \"$1\" \"$(dirname \"$0\")/flashed.bin\"\necho flashing \"$1\"\n");

    Environment env;
    env.CheckSerialComConn = [this] {
      return serialOk ? zel::Error() : zel::Error("port number is 1, upgrade no work");
    };
    const std::string decrypt = dir / "tool/encrypt.sh";
    env.Decrypt = [decrypt](const std::string& in, const std::string& out) {
      return platform::service::RunCommand({decrypt, in, out}, 10s).error;
    };
    env.Runner = platform::service::NewProcessRunner(10s);
    env.FlashTool = dir / "tool/isp.sh";
    env.ObjectName = "servicehandler.trellum.upgrade";
    env.Registry = [this] {
      return zel::Result<std::shared_ptr<platform::registry::IRegistry>>(registry);
    };
    env.Sleep = [this](std::chrono::milliseconds d) {
      timeline.Add(zel::Format("sleep %dms", d.count()));
      std::unique_lock lock(gateMu);
      gateCv.wait(lock, [&] { return gateOpen; });
    };
    manager.SetEnvironment(env);
    manager.SetLogger(log);
    protocol::config::SystemConfig sys;
    sys.UpgradeInfo.HardwareVersion = {kHwKey, "HardwareVersion"};
    sys.UpgradeInfo.SoftwareVersion.RegistryPath = "SOFTWARE\\Trellum";
    sys.UpgradeInfo.SoftwareVersion.RegistryNames = {{"Corvane"}, {"Tessil"}};
    sys.UpgradeInfo.OsVersion.RegistryPath = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    sys.UpgradeInfo.OsVersion.RegistryNames = {{"ProductName"}, {"DisplayVersion"}};
    testing::Wire(manager, tasks, events, dc, mcu, fpga, pusher, sys);

    ASSERT_FALSE(
        manager.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemReady))
            .error());
    timeline.Clear();
  }

  void TearDown() override { Open(); }

  void Open() {
    std::lock_guard lock(gateMu);
    gateOpen = true;
    gateCv.notify_all();
  }
  void Close() {
    std::lock_guard lock(gateMu);
    gateOpen = false;
  }

  // The package "trellum_v2.zip": directory "pkg/" with Config.xml listing
  // the files, each enciphered; version.json beside it unless empty.
  std::string Package(const std::vector<std::pair<std::string, std::string>>& files,
                      const std::string& versionJson = kAllNew,
                      std::vector<testing::ZipItem> extra = {}) {
    std::vector<std::string> names;
    std::vector<testing::ZipItem> items{{"pkg/", ""}};
    for (const auto& [name, plain] : files) {
      names.push_back(name);
      items.push_back({"pkg/" + name, Encipher(plain)});
    }
    items.push_back({"pkg/Config.xml", testing::ConfigXml(names)});
    for (auto& e : extra) items.push_back(std::move(e));
    const std::string path = dir / "trellum_v2.zip";
    EXPECT_TRUE(testing::WriteZip(path, items));
    if (!versionJson.empty()) testing::WriteText(dir.path() / "version.json", versionJson);
    return path;
  }

  zel::Reply Command(uint32_t code, zel::Any data = {}) {
    return manager.HandleMessage(
        *zel::AllocMessage(zel::kMessageTypeCommand, code, std::move(data), "test"));
  }
  zel::Reply Start(const std::string& path) {
    return Command(1007, model::TrellumUpgradeFilepath{path});
  }
  // Starts a run and waits for its end.
  void RunToEnd(const std::string& path) {
    auto reply = Start(path);
    ASSERT_FALSE(reply.error()) << reply.error().Text();
    ASSERT_TRUE(testing::WaitFor([&] { return !manager.Running(); })) << "run did not end";
  }

  std::string Recorded() {
    auto v = registry->GetString(platform::registry::LocalMachine(kHwKey), "HardwareVersion");
    return v.ok() ? *v : "<none: " + v.error().Text() + ">";
  }

  Lines Pushes() { return timeline.With("push "); }
  Lines Events() { return timeline.With("event "); }

  testing::TempDir dir;
  Timeline timeline;
  testing::FakePusher pusher{timeline};
  testing::FakeEvents events{timeline};
  testing::FakeDataCenter dc{timeline};
  testing::FakeMcu mcu{timeline};
  testing::FakeFpga fpga;
  std::shared_ptr<testing::LineLogger> log = std::make_shared<testing::LineLogger>();
  std::shared_ptr<platform::registry::IRegistry> registry;
  bool serialOk = true;
  std::mutex gateMu;
  std::condition_variable gateCv;
  bool gateOpen = true;
  testing::TaskThreads tasks;  // joined before the manager goes
  Manager manager;
};

constexpr char kFpgaVersion[] = "V1.2.3.4 S1aT2 24.5.17.9";

// Registers with the command dispatcher and fails the chosen code.
class RecordingCommands final : public zel::ICommandDispatcher {
 public:
  std::vector<uint32_t> registered;
  uint32_t refuse = 0;
  zel::Error RegisterHandler(uint32_t code, std::string_view name) override {
    if (code == refuse) return zel::Errorf("code %d is taken", code);
    registered.push_back(code);
    names.emplace_back(name);
    return {};
  }
  zel::Error UnregisterHandler(uint32_t, std::string_view) override { return {}; }
  zel::CommandPtr AllocCommand(uint32_t, zel::Any, std::string) override { return nullptr; }
  zel::Reply SendCommand(const zel::CommandPtr&, std::chrono::milliseconds) override {
    return zel::NoReply(zel::Error("not sent"));
  }
  std::vector<std::string> names;
};

TEST_F(UpgradeTest, RunRegistersTheCodesInTheirOrder) {
  auto run = [&] {
    return manager.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemRun))
        .error();
  };
  RecordingCommands commands;
  manager.CommandDispatcher.Set(&commands);
  ASSERT_FALSE(run());
  EXPECT_EQ(commands.registered, (std::vector<uint32_t>{1007, 1008, 1010, 1009, 1011}));
  EXPECT_EQ(commands.names[0], "servicehandler.trellum.upgrade");

  RecordingCommands refusing;
  refusing.refuse = 1010;
  manager.CommandDispatcher.Set(&refusing);
  EXPECT_EQ(run().Text(), "register command handler err:code 1010 is taken");
  EXPECT_EQ(refusing.registered, (std::vector<uint32_t>{1007, 1008}));
}

TEST_F(UpgradeTest, CompleteRunOfAllFourProcessors) {
  const std::string fpgaImage = Bytes(2500, 'a');
  const std::string midiImage = Bytes(300, 'b');
  const std::string timeImage = Bytes(256, 'c');
  const std::string mainImage = Bytes(1000, 'd');
  RunToEnd(Package({{"X_MAIN_FPGA.bin", fpgaImage},
                    {"X_MIDI_MCU.bin", midiImage},
                    {"X_TIMECODE_MCU.bin", timeImage},
                    {"X_MAIN_MCU.bin", mainImage}}));

  EXPECT_EQ(Pushes(),
            (Lines{
                "push 0 0 upgrade start!",
                "push 0 10 upgrade unzip image file success!",
                "push 0 20 upgrade read config file success!",
                std::string("push 0 20 upgrade Main FPGA start! version: ") + kFpgaVersion,
                std::string("push 0 20 upgrade Main FPGA success! version: ") + kFpgaVersion,
                "push 0 20 upgrade MIDI MCU start! version: 2024517930-mcu1",
                "push 0 40 upgrade MIDI MCU success! version: 2024517930-mcu1",
                "push 0 40 upgrade DateTimeReq Code start! version: 2024517930-mcu2",
                "push 0 60 upgrade DateTimeReq Code success! version: 2024517930-mcu2",
                "push 0 60 upgrade Main MCU start! version: 2024517930-mcu0",
                "push 0 60 upgrade Main MCU reboot",
                "push 0 80 upgrade Main MCU success! version: 2024517930-mcu0",
                "push 200 100 upgrade complete!",
            }));
  auto lines = timeline.Lines();
  EXPECT_EQ(lines.front(), "flag true");
  EXPECT_EQ(lines.back(), "event 1004");
  EXPECT_EQ(lines[lines.size() - 2], "flag false");
  EXPECT_EQ(Events(), (Lines{"event 1002", "event 1004"}));
  EXPECT_LT(timeline.Index("event 1002"), timeline.Index("push 0 0 upgrade start!"));
  EXPECT_EQ(timeline.With("sleep"), (Lines{"sleep 5000ms", "sleep 30000ms", "sleep 1ms"}));
  EXPECT_TRUE(timeline.With("hwcontrol").empty());  // the main MCU restarts anyway

  // The ports are released around the flashing tool only.
  const int release = timeline.Index("send 1005 true");
  const int reopen = timeline.Index("send 1005 false");
  ASSERT_GE(release, 0);
  EXPECT_LT(release, timeline.Index("push 0 60 upgrade Main MCU start! version: 2024517930-mcu0"));
  EXPECT_LT(timeline.Index("sleep 30000ms"), reopen);
  EXPECT_EQ(testing::ReadText(dir.path() / "tool/flashed.bin"), mainImage.substr(256));
  EXPECT_EQ(log->Count("isp.exe output is:\r\nflashing "), 1u);

  auto transfers = mcu.Transfers();
  ASSERT_EQ(transfers.size(), 3u);
  EXPECT_EQ(transfers[0].describe, (model::UpgradeDescribe{2500, 1, 0}));
  EXPECT_EQ(transfers[0].sizes, (std::vector<size_t>{1024, 1024, 452}));
  EXPECT_EQ(transfers[0].indexes, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(transfers[0].bytes, fpgaImage);
  EXPECT_EQ(transfers[1].describe, (model::UpgradeDescribe{300, 5, 0}));
  EXPECT_EQ(transfers[1].sizes, (std::vector<size_t>{256, 44}));
  EXPECT_EQ(transfers[1].bytes, midiImage);
  EXPECT_EQ(transfers[2].describe, (model::UpgradeDescribe{256, 5, 1}));
  EXPECT_EQ(transfers[2].sizes, (std::vector<size_t>{256}));

  // Only the four processors are recorded.
  EXPECT_EQ(Recorded(),
            R"([{"name":"FPGA","version":"F2"},{"name":"Main_Mcu","version":"M2"},)"
            R"({"name":"Midi_Mcu","version":"D2"},{"name":"TimeCode_Mcu","version":"T2"}])");
  EXPECT_EQ(manager.Progress(), (model::UpgradeRate{200, 100, "upgrade complete!"}));
  EXPECT_FALSE(*zel::AnyCast<bool>(*dc.GetData(5010, {})));
}

TEST_F(UpgradeTest, UnchangedVersionsDoNothing) {
  ASSERT_FALSE(
      registry->SetString(platform::registry::LocalMachine(kHwKey), "HardwareVersion", kAllNew));
  // Not an archive: it must not be opened.
  testing::WriteText(dir.path() / "trellum_v2.zip", "not a zip");
  testing::WriteText(dir.path() / "version.json", kAllNew);
  RunToEnd(dir / "trellum_v2.zip");
  EXPECT_EQ(timeline.Lines(),
            (Lines{"flag true", "push 200 100 hardware version no change, do not need upgrade",
                   "flag false", "event 1004"}));
}

TEST_F(UpgradeTest, CommandRefusalsTouchNothing) {
  struct Case {
    zel::Any data;
    std::string error;
  };
  testing::WriteText(dir.path() / "other_v2.zip", "x");
  const Case cases[] = {
      {std::string("/x"), "assert *model.TrellumUpgradeFilepath failed"},
      {model::TrellumUpgradeFilepath{dir / "missing.zip"}, "upgrade img file not found"},
      {model::TrellumUpgradeFilepath{dir / "other_v2.zip"},
       "wrong upgrade package, please check it"},
  };
  for (const auto& c : cases) {
    auto reply = Command(1007, c.data);
    EXPECT_EQ(reply.error().Text(), c.error);
    ASSERT_TRUE(reply.value());
    EXPECT_EQ(reply.value()->GetCode(), 500u);
  }
  EXPECT_TRUE(timeline.Lines().empty());
}

TEST_F(UpgradeTest, NoVersionFileFailsBeforeAnythingIsFlashed) {
  // Also when the registry holds no versions: a package without its
  // version list is never flashed.
  const std::string path = Package({{"X_MAIN_FPGA.bin", "f"}}, "");
  RunToEnd(path);
  const std::string msg =
      "getHWUpgradeDetectInfo failure getCurrentVersions ReadFile failed: open " +
      (dir / "version.json") + ": no such file or directory";
  EXPECT_EQ(timeline.Lines(), (Lines{"flag true", "event 1003 " + msg, "push 1 0 " + msg,
                                     "flag false", "event 1004"}));
}

TEST_F(UpgradeTest, OnlyTheFpgaChangedRestartsTheMcuBeforeTheFilePush) {
  ASSERT_FALSE(registry->SetString(
      platform::registry::LocalMachine(kHwKey), "HardwareVersion",
      R"([{"name":"FPGA","version":"F1"},{"name":"Main_Mcu","version":"M2"},)"
      R"({"name":"Midi_Mcu","version":"D2"},{"name":"TimeCode_Mcu","version":"T2"}])"));
  RunToEnd(Package({{"X_MAIN_FPGA.bin", "fpga"}, {"X_MIDI_MCU.bin", "midi"}}));
  const int restart = timeline.Index("hwcontrol 2 0 2");
  ASSERT_GE(restart, 0);
  EXPECT_LT(restart, timeline.Index(std::string("push 0 40 upgrade Main FPGA success! version: ") +
                                    kFpgaVersion));
  EXPECT_EQ(mcu.Transfers().size(), 1u);  // the MIDI image is unchanged
  EXPECT_EQ(Pushes().back(), "push 200 100 upgrade complete!");
}

TEST_F(UpgradeTest, UnconfirmedFpgaWithoutMainMcuFailsAndRecordsNothing) {
  mcu.integrity = {0};
  RunToEnd(Package({{"X_MAIN_FPGA.bin", "fpga"}, {"X_MIDI_MCU.bin", "midi"}}));
  EXPECT_EQ(mcu.Transfers().size(), 3u);  // three tries, then the run ends
  EXPECT_EQ(timeline.With("integrity"), (Lines{"integrity 0", "integrity 0", "integrity 0"}));
  EXPECT_EQ(Pushes().back(), "push 1 20 upgrade Main FPGA failed!");
  EXPECT_EQ(Events(), (Lines{"event 1002", "event 1003 upgrade Main FPGA failed!", "event 1004"}));
  EXPECT_TRUE(timeline.With("hwcontrol").empty());
  EXPECT_EQ(Recorded().rfind("<none", 0), 0u);
}

TEST_F(UpgradeTest, UnconfirmedFpgaIsDecidedByTheMainMcuCheckThatFollows) {
  struct Case {
    std::vector<uint8_t> integrity;  // three FPGA tries, then the main MCU's check
    std::string last;
  };
  const Case cases[] = {{{0, 0, 0, 1}, "push 200 100 upgrade complete!"},
                        {{0, 0, 0, 0}, "push 1 40 upgrade Main FPGA failed!"}};
  for (const auto& c : cases) {
    timeline.Clear();
    (void)registry->DeleteTree(platform::registry::LocalMachine(kHwKey));
    mcu.integrity = c.integrity;
    RunToEnd(Package({{"X_MAIN_FPGA.bin", "fpga"}, {"X_MAIN_MCU.bin", Bytes(300, 'm')}}));
    EXPECT_EQ(Pushes().back(), c.last);
    EXPECT_EQ(timeline.With("send 1005"), (Lines{"send 1005 true", "send 1005 false"}));
  }
}

// Writes the archive over the one Package() made.
std::function<void(UpgradeTest&)> Archive(std::vector<testing::ZipItem> items) {
  return
      [items](UpgradeTest& t) { ASSERT_TRUE(testing::WriteZip(t.dir / "trellum_v2.zip", items)); };
}

TEST_F(UpgradeTest, FailingStepsEndTheRunAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::function<void(UpgradeTest&)> setup;
    std::string msg;
    Lines sends;  // event 1005
  };
  const Case cases[] = {
      {"traversal entry",
       {},
       Archive({{"pkg/", ""}, {"pkg/Config.xml", testing::ConfigXml({})}, {"../escaped.bin", "x"}}),
       "upgrade unzip file failed!",
       {}},
      {"traversal file name",
       {},
       Archive({{"pkg/", ""},
                {"pkg/Config.xml", testing::ConfigXml({"../X_MAIN_FPGA.bin"})},
                {"X_MAIN_FPGA.bin", Encipher("f")}}),
       "decrypt file failed!",
       {}},
      {"not enciphered",
       {},
       Archive({{"pkg/", ""},
                {"pkg/Config.xml", testing::ConfigXml({"X_MIDI_MCU.bin"})},
                {"pkg/X_MIDI_MCU.bin", "plain"}}),
       "decrypt file failed!",
       {}},
      {"missing file list", {}, Archive({{"pkg/", ""}}), "upgrade read config file failed!", {}},
      {"bad file list",
       {},
       Archive({{"pkg/", ""}, {"pkg/Config.xml", "<Package/>"}}),
       "upgrade unmarshal config file failed!",
       {}},
      {"MIDI transfer",
       {{"X_MIDI_MCU.bin", "m"}, {"X_TIMECODE_MCU.bin", "t"}},
       [](UpgradeTest& t) { t.mcu.failPackets = std::make_pair(5u, uint16_t{0}); },
       "upgrade MIDI MCU failed!",
       {}},
      {"time-code transfer",
       {{"X_TIMECODE_MCU.bin", "t"}},
       [](UpgradeTest& t) { t.mcu.failPackets = std::make_pair(5u, uint16_t{1}); },
       "upgrade DateTimeReq Code failed!",
       {}},
      {"short main image",
       {{"X_MAIN_MCU.bin", Bytes(255, 'm')}},
       nullptr,
       "upgrade Main MCU failed!",
       {"send 1005 true", "send 1005 false"}},
      {"flashing tool fails",
       {{"X_MAIN_MCU.bin", Bytes(300, 'm')}},
       [](UpgradeTest& t) { testing::WriteScript(t.dir.path() / "tool/isp.sh", "exit 4\n"); },
       "upgrade Main MCU failed!",
       {"send 1005 true", "send 1005 false"}},
      {"ports not released",
       {{"X_MAIN_MCU.bin", Bytes(300, 'm')}},
       [](UpgradeTest& t) {
         t.events.onSend = [](uint32_t, bool on) {
           return on ? zel::Error("close serial port err when upgrade main mcu : busy")
                     : zel::Error();
         };
       },
       "sendUpgradeStateEventToSerial failed: SendEvent EventUpgradeMainMCU,upgrade main "
       "mcu , failed: close serial port err when upgrade main mcu : busy, isUpgrade state true",
       {"send 1005 true"}},
      {"restart after FPGA",
       {{"X_MAIN_FPGA.bin", "f"}},
       [](UpgradeTest& t) {
         ASSERT_FALSE(t.registry->SetString(
             platform::registry::LocalMachine(kHwKey), "HardwareVersion",
             R"([{"name":"Main_Mcu","version":"M2"},{"name":"Midi_Mcu","version":"D2"},)"
             R"({"name":"TimeCode_Mcu","version":"T2"}])"));
         t.mcu.hwControlError = zel::Error("timeout");
       },
       "HWControl failed, restart MCU failed: timeout",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    timeline.Clear();
    mcu.failPackets.reset();
    events.onSend = nullptr;
    testing::WriteScript(dir.path() / "tool/isp.sh", "exit 0\n");
    (void)registry->DeleteTree(platform::registry::LocalMachine(kHwKey));
    fs::remove(dir.path() / "tool/decrypted");
    fs::remove_all(dir.path() / "pkg");
    const std::string path = Package(c.files);
    if (c.setup) c.setup(*this);
    RunToEnd(path);
    const Lines pushes = Pushes();
    ASSERT_FALSE(pushes.empty());
    // "push 1 <the rate reached> <msg>"
    const std::string& last = pushes.back();
    EXPECT_EQ(last.rfind("push 1 ", 0), 0u) << last;
    EXPECT_EQ(last.substr(last.find(' ', 7) + 1), c.msg);
    EXPECT_EQ(Events(), (Lines{"event 1002", "event 1003 " + c.msg, "event 1004"}));
    EXPECT_EQ(timeline.With("send 1005"), c.sends);
    EXPECT_EQ(timeline.Lines().back(), "event 1004");
    EXPECT_EQ(timeline.With("flag"), (Lines{"flag true", "flag false"}));
    EXPECT_EQ(Recorded().find("F2"), std::string::npos);  // nothing recorded
    if (std::string_view(c.name) == "MIDI transfer") {
      // The later image is not even decrypted.
      EXPECT_EQ(testing::ReadText(dir.path() / "tool/decrypted").find("TIMECODE"),
                std::string::npos);
    }
  }
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escaped.bin"));
}

TEST_F(UpgradeTest, SerialConnectionMissingResetsAndRetriesTenTimes) {
  serialOk = false;
  RunToEnd(Package({{"X_MIDI_MCU.bin", "m"}}));
  EXPECT_EQ(timeline.With("resetic"), Lines{"resetic"});
  EXPECT_EQ(timeline.With("sleep").size(), 10u);
  EXPECT_EQ(Pushes(), Lines{"push 1 0 checkSerialCom failure upgrade reset ic failed"});
  EXPECT_TRUE(Events() ==
              (Lines{"event 1003 checkSerialCom failure upgrade reset ic failed", "event 1004"}));

  timeline.Clear();
  mcu.resetError = zel::Error("no reply");
  RunToEnd(Package({{"X_MIDI_MCU.bin", "m"}}));
  EXPECT_EQ(Pushes(), Lines{"push 1 0 checkSerialCom failure resetIC err: no reply"});
}

TEST_F(UpgradeTest, FilesWithoutMarkersAdvanceTheRateOnly) {
  RunToEnd(Package({{"a.bin", "1"}, {"b.bin", "2"}, {"c.bin", "3"}}));
  EXPECT_EQ(
      Pushes(),
      (Lines{"push 0 0 upgrade start!", "push 0 10 upgrade unzip image file success!",
             "push 0 20 upgrade read config file success!",
             "push 0 26 upgrade read config file success!",
             "push 0 52 upgrade read config file success!",
             "push 0 78 upgrade read config file success!", "push 200 100 upgrade complete!"}));
  EXPECT_TRUE(mcu.Transfers().empty());
  EXPECT_EQ(testing::ReadText(dir.path() / "pkg/b.bin.bin"), "2");
  // A second run starts at the rate the first one ended with.
  timeline.Clear();
  ASSERT_FALSE(registry->DeleteTree(platform::registry::LocalMachine(kHwKey)));
  RunToEnd(Package({{"a.bin", "1"}}));
  EXPECT_EQ(Pushes().front(), "push 0 100 upgrade start!");
}

TEST_F(UpgradeTest, ASecondRunWhileOneLastsIsRefused) {
  Close();  // the run waits in its 5 s pause
  const std::string path = Package({{"X_MIDI_MCU.bin", "m"}});
  ASSERT_FALSE(Start(path).error());
  ASSERT_TRUE(testing::WaitFor([&] { return timeline.Index("sleep 5000ms") >= 0; }));
  auto second = Start(path);
  EXPECT_EQ(second.error().Text(), "upgrade is already in progress, please wait for it to finish");
  EXPECT_EQ(second.value()->GetCode(), 500u);
  auto progress = Command(1008);
  EXPECT_EQ(*zel::AnyCast<model::UpgradeRate>(progress.value()->GetData()),
            (model::UpgradeRate{0, 20, "upgrade read config file success!"}));
  Open();
  ASSERT_TRUE(testing::WaitFor([&] { return !manager.Running(); }));
  EXPECT_EQ(timeline.With("event 1002").size(), 1u);
  EXPECT_FALSE(Start(path).error());  // free again
  ASSERT_TRUE(testing::WaitFor([&] { return !manager.Running(); }));
}

TEST_F(UpgradeTest, VersionListOfSoftwareHardwareAndSystem) {
  const std::string sw = platform::registry::LocalMachine("SOFTWARE\\Trellum");
  const std::string os =
      platform::registry::LocalMachine("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
  ASSERT_FALSE(registry->SetString(sw, "Corvane", "\"V2.0.1 rc\""));
  ASSERT_FALSE(registry->SetString(sw, "Tessil", " \"\" "));
  ASSERT_FALSE(registry->SetString(platform::registry::LocalMachine(kHwKey), "HardwareVersion",
                                   R"([{"name":"FPGA","version":"\"F1 b2\""}])"));
  ASSERT_FALSE(registry->SetString(os, "ProductName", "Windows 10 \"IoT\""));
  auto reply = Command(1010);
  ASSERT_FALSE(reply.error()) << reply.error().Text();
  EXPECT_EQ(
      zel::json::Marshal(*zel::AnyCast<api::VersionList>(reply.value()->GetData())),
      R"({"list":[{"name":"Corvane","version":"V2.0.1"},{"name":"Tessil"},)"
      R"({"name":"FPGA","version":"F1"},{"name":"ProductName","version":"Windows 10 \"IoT\""}]})");
  EXPECT_EQ(log->Count("version is invalid: "), 1u);

  // A software value that cannot be read fails the list.
  ASSERT_FALSE(registry->DeleteValue(sw, "Tessil"));
  reply = Command(1010);
  EXPECT_EQ(reply.error().Text(),
            "getRegistryData GetStringValue failed: The system cannot find the file specified.");
}

TEST_F(UpgradeTest, DetectionStatusAndFpgaAttribute) {
  auto status = Command(1009);
  EXPECT_EQ(zel::json::Marshal(*zel::AnyCast<api::DetectionStatus>(status.value()->GetData())),
            R"({"status":1})");
  serialOk = false;
  status = Command(1009);
  EXPECT_EQ(zel::AnyCast<api::DetectionStatus>(status.value()->GetData())->Status, 0);
  auto attr = Command(1011);
  EXPECT_EQ(*zel::AnyCast<uint8_t>(attr.value()->GetData()), 1);
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::upgrade
