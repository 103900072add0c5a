// The aging tests through the running corvane: REST requests start and stop
// them, results come back from GET "result" and as pushes on the WebSocket
// endpoint. The USB side is a prepared sysfs and mountinfo tree (the aging
// component's usbRoot) whose mount points are directories and, as root,
// tmpfs mounts; corvane reads it through its libdrivlet.so.
#include <sys/mount.h>

#include "harness.h"
#include "platform/usb/testing/tree.h"

namespace corvane_run {
namespace {

class AgingRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A network of its own (loopback only) when the system lets us.
    (void)EnterPrivateNetwork();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    usb_ = fs::temp_directory_path() / ("corvane_aging_usb_" + std::to_string(::getpid()));
    fs::remove_all(usb_);
    fs::create_directories(usb_ / "m1");
    tree_ = new platform::usb::testing::UsbTree(usb_ / "root");
    // Hub 1 is usb1, hub 2 usb2: the shipped interfaces are port 1 and 2 of
    // hub 1 and port 1 of hub 2; the last two are the internal links.
    tree_->Hub("usb1");
    tree_->Hub("usb2");
    for (const char* d : {"1-1", "1-2", "2-1"}) tree_->Device(d);
    tree_->Device("1-3", "01", "KVM-USB_MIDI");
    tree_->Device("1-4", "01", "TimeCode-USB_MIDI");
    // As root, a read-only and a full tmpfs (mounted before corvane starts,
    // so its own mount namespace has them too).
    root_ = ::geteuid() == 0;
    for (const auto& [name, flags, opts] :
         {std::tuple{"ro", static_cast<unsigned long>(MS_RDONLY), "size=1m"}, std::tuple{"full", 0UL, "size=64k"}}) {
      fs::create_directories(usb_ / name);
      if (root_ && ::mount("tmpfs", (usb_ / name).c_str(), "tmpfs", flags, opts) != 0) root_ = false;
    }
    tree_->Write();
    run_ = new Staged();
    run_->editZel = [](std::string zel) {
      return SetInitParm(zel, "servicehandler.trellum.agingtest",
                         R"({"usbRoot":")" + (usb_ / "root").string() + R"("})");
    };
    StartAll(*run_, "aging");
    if (run_->started) {
      fs::create_directories(run_->dir / "tool");
      fs::copy_file(DRIVLET_LIBRARY, run_->dir / "tool/libdrivlet.so",
                    fs::copy_options::overwrite_existing);
    }
  }
  static void TearDownTestSuite() {
    StopAll(*run_, keep_);
    delete run_;
    delete tree_;
    for (const char* name : {"ro", "full"}) ::umount2((usb_ / name).c_str(), MNT_DETACH);
    if (!keep_) fs::remove_all(usb_);
  }
  void SetUp() override { ASSERT_TRUE(run_->started) << run_->failure << "\n" << run_->Logs(); }
  void TearDown() override {
    if (HasFailure()) {
      keep_ = true;
      std::cout << "staged directory kept: " << run_->dir << "\n" << run_->Logs() << std::endl;
    }
  }

  static std::string Url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(run_->httpPort) + kBase +
           "/trellum/agingtest/" + path;
  }
  static Envelope Notify(int op, int action, const std::string& param = "") {
    return ParseEnvelope(Request("PUT", Url("notify"),
                                 zel::Format(R"({"operationType":%d,"action":%d,"param":"%s"})",
                                             op, action, param)));
  }
  // GET "result" until `done` holds for its data (up to 20 s); the last data.
  static zel::json::Value WaitResult(const std::function<bool(const zel::json::Value&)>& done) {
    zel::json::Value data;
    const auto until = std::chrono::steady_clock::now() + 20s;
    do {
      Envelope e = ParseEnvelope(Get(Url("result?operationType=1")));
      EXPECT_EQ(e.code, 0);
      data = e.data();
      if (done(data)) break;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < until);
    return data;
  }
  static int64_t Field(const zel::json::Value& data, size_t entry, const char* key) {
    return data["usbDeviceList"].AsArray().size() > entry
               ? data["usbDeviceList"].AsArray()[entry][key].AsInt()
               : -1;
  }

  static inline fs::path usb_;
  static inline platform::usb::testing::UsbTree* tree_ = nullptr;
  static inline Staged* run_ = nullptr;
  static inline bool root_ = false;
  static inline bool keep_ = false;
};

TEST_F(AgingRun, ResultRightAfterStartAndARequestWithoutATestIsEchoed) {
  Envelope first = ParseEnvelope(Get(Url("result?operationType=1")));
  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(first.data()["operationType"].AsInt(), 0);
  EXPECT_EQ(first.data()["result"].AsInt(), 0);

  auto c = zeltest::WsClient::Dial(run_->httpPort, std::string(kBase) + "/ws", {});
  ASSERT_TRUE(c.ok()) << c.error().Text();
  EXPECT_EQ(Notify(6, 1, "bad pixel").code, 0);
  auto got = (*c)->Read(10s);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  auto msg = uniform::Decode(Bytes(got->begin(), got->end()));
  ASSERT_TRUE(msg.ok());
  EXPECT_EQ(msg->Tag, 0x101338u);
  EXPECT_EQ(msg->Data.AsString(), R"({"operationType":6,"action":1,"param":"bad pixel"})");
  EXPECT_EQ(ParseEnvelope(Get(Url("result?operationType=6"))).data()["operationType"].AsInt(), 6);
  (*c)->Close();
}

TEST_F(AgingRun, PlugTestMarksTheMatchingEntryAndKeepsItAfterUnplug) {
  auto c = zeltest::WsClient::Dial(run_->httpPort, std::string(kBase) + "/ws", {});
  ASSERT_TRUE(c.ok()) << c.error().Text();
  tree_->Disk("sdb", "1-1", {{"sdb1", (usb_ / "m1").string()}});
  tree_->Write();
  ASSERT_EQ(Notify(1, 1).code, 0);
  auto data = WaitResult([](const auto& d) { return Field(d, 0, "connState") == 1; });
  EXPECT_EQ(Field(data, 0, "connState"), 1);
  EXPECT_EQ(Field(data, 1, "connState"), 0);
  EXPECT_EQ(Field(data, 2, "connState"), 0);
  // The pushes carry the same record.
  bool pushed = false;
  for (int i = 0; i < 20 && !pushed; ++i) {
    auto got = (*c)->Read(5s);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    auto msg = uniform::Decode(Bytes(got->begin(), got->end()));
    pushed = msg.ok() && msg->Tag == 0x101337 &&
             msg->Data.AsString().find(R"("connState":1)") != std::string::npos;
  }
  EXPECT_TRUE(pushed);
  (*c)->Close();

  fs::remove_all(usb_ / "root/sys/block/sdb");
  std::this_thread::sleep_for(1500ms);  // three scans
  EXPECT_EQ(Field(WaitResult([](const auto&) { return true; }), 0, "connState"), 1);
  EXPECT_EQ(Notify(1, 2).code, 0);
}

TEST_F(AgingRun, SpeedTestMeasuresAWritableDiskAndGivesZeroOtherwise) {
  tree_->Disk("sdc", "1-1", {{"sdc1", (usb_ / "m1").string()}});
  if (root_) {
    tree_->Disk("sdd", "1-2", {{"sdd1", (usb_ / "ro").string()}});
    tree_->Disk("sde", "2-1", {{"sde1", (usb_ / "full").string()}});
  }
  tree_->Write();
  ASSERT_EQ(Notify(2, 1).code, 0);
  auto data = WaitResult([](const auto& d) {
    return d["usbDeviceList"].AsArray().size() == 3 &&
           d["usbDeviceList"].AsArray()[0]["downloadRate"].AsDouble() > 0;
  });
  const auto& list = data["usbDeviceList"].AsArray();
  ASSERT_EQ(list.size(), 3u);
  for (const char* key : {"uploadRate", "downloadRate"}) {
    const double rate = list[0][key].AsDouble();
    EXPECT_GT(rate, 0) << key;
    EXPECT_DOUBLE_EQ(rate, std::round(rate * 100) / 100) << key << ": two decimals";
  }
  EXPECT_FALSE(fs::exists(usb_ / "m1/testfile"));
  if (root_) {
    std::this_thread::sleep_for(1500ms);  // several more tries
    data = WaitResult([](const auto&) { return true; });
    for (size_t entry : {1u, 2u}) {
      SCOPED_TRACE(entry);
      EXPECT_EQ(Field(data, entry, "connState"), 1);
      EXPECT_EQ(data["usbDeviceList"].AsArray()[entry]["uploadRate"].AsDouble(), 0);
      EXPECT_EQ(data["usbDeviceList"].AsArray()[entry]["downloadRate"].AsDouble(), 0);
    }
    EXPECT_FALSE(fs::exists(usb_ / "full/testfile"));
  }
  EXPECT_EQ(Notify(2, 2).code, 0);
}

TEST_F(AgingRun, KeyboardTestRecordsTheAgentsKeyReports) {
  auto c = zeltest::WsClient::Dial(run_->httpPort, std::string(kBase) + "/ws", {});
  ASSERT_TRUE(c.ok()) << c.error().Text();
  ASSERT_EQ(Notify(5, 1).code, 0);
  // A keyboard report of the KVM agent: key 4 down, then up.
  for (const char* keys : {"[4,0,0,0,0,0]", "[0,0,0,0,0,0]"}) {
    model::DataChangeWarp report;
    report.Tag = 0x10131F;
    auto data = zel::json::Parse(std::string(R"({"modifier_keys":0,"reserved":0,"keys":)") + keys + "}");
    ASSERT_TRUE(data.ok());
    report.Data = *data;
    auto frame = uniform::Encode(report);
    ASSERT_TRUE(frame.ok());
    ASSERT_FALSE((*c)->Send(std::string(frame->begin(), frame->end())));
  }
  auto data = WaitResult([](const auto& d) { return d["keyboardEventList"].AsArray().size() == 2; });
  EXPECT_EQ(zel::json::Marshal(data["keyboardEventList"]),
            R"([{"id":1,"key":4,"action":1},{"id":2,"key":4,"action":2}])");
  ASSERT_EQ(Notify(5, 2).code, 0);
  (*c)->Close();
}

TEST_F(AgingRun, InternalLinkTestFindsBothMidiDevices) {
  ASSERT_EQ(Notify(3, 1).code, 0);
  auto data = WaitResult([](const auto& d) {
    return Field(d, 1, "dataLink") == 1 && Field(d, 2, "dataLink") == 1;
  });
  EXPECT_EQ(Field(data, 0, "dataLink"), 0);
  EXPECT_EQ(Field(data, 1, "dataLink"), 1);
  EXPECT_EQ(Field(data, 2, "dataLink"), 1);
}

}  // namespace
}  // namespace corvane_run
