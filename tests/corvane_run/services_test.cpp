// A fresh installation as a client first meets it: a program of its own,
// staged from the shipped files with nothing written since, against a
// console whose MCU board has no time-code MCU. The firmware version list
// answers from the values the installation starts with, the date and time
// answer the shipped hour mode, and the configuration-file export tells that
// time code is not supported.
#include "harness.h"

namespace corvane_run {
namespace {

class FreshInstall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = new Staged();
    // A network namespace of its own for this thread, which makes every
    // request and starts both programs (the shared run has ended by now).
    run_->privateNetwork = EnterPrivateNetwork();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    run_->simArgs = {"--no-timecode"};
    StartAll(*run_, "fresh");
  }
  static void TearDownTestSuite() {
    StopAll(*run_, keepDir_);
    curl_global_cleanup();
    delete run_;
    run_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(run_->started) << run_->failure << "\n" << run_->Logs(); }
  void TearDown() override {
    if (HasFailure()) keepDir_ = true;  // the logs are shown when the run ends
  }
  static std::string Http(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(run_->httpPort) + kBase + path;
  }

  static inline Staged* run_ = nullptr;
  static inline bool keepDir_ = false;
};

TEST_F(FreshInstall, FirmwareVersionsAnswerFromTheInstalledValues) {
  const HttpReply r = Get(Http("/trellum/version"));
  ASSERT_EQ(r.error, "");
  const Envelope e = ParseEnvelope(r);
  EXPECT_EQ(e.code, 0) << r.body;
  // Software, then hardware (none recorded yet), then the operating system.
  const std::string software = R"({"name":"Corvane","version":"V0.0.1__"},{"name":"Tessil",)";
  const std::string os = R"j({"name":"OsVersion","version":"Debian GNU/Linux 12 (bookworm)"})j";
  EXPECT_NE(r.body.find(software), std::string::npos) << r.body;
  EXPECT_NE(r.body.find(os), std::string::npos) << r.body;
}

TEST_F(FreshInstall, DateAndTimeAnswerTheShippedHourMode) {
  if (!run_->systemService) GTEST_SKIP() << "servicehandler.trellum.system is not configured";
  const HttpReply r = Get(Http("/trellum/system/datetime"));
  ASSERT_EQ(r.error, "");
  const Envelope e = ParseEnvelope(r);
  ASSERT_EQ(e.code, 0) << r.body;
  EXPECT_EQ(e.data()["hourMode"].AsInt(), 1) << r.body;  // 24-hour
  EXPECT_EQ(e.data()["timezone"].AsInt(), 3) << r.body;  // config/time.xml's default
}

TEST_F(FreshInstall, ConfigurationExportTellsThatTimeCodeIsNotSupported) {
  if (!run_->systemService) GTEST_SKIP() << "servicehandler.trellum.system is not configured";
  // The export is written during the run; the route answers the file.
  const auto until = std::chrono::steady_clock::now() + 30s;
  HttpReply r;
  do {
    r = Get(Http("/trellum/system/config-file"));
    if (r.body.find("<TimeCode ") != std::string::npos) break;
    std::this_thread::sleep_for(200ms);
  } while (std::chrono::steady_clock::now() < until);
  ASSERT_EQ(r.error, "");
  EXPECT_NE(r.body.find(R"(<TimeCode Support="0" Editable="1"/>)"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find(R"(<TimeCode Support="1")"), std::string::npos) << r.body;
}

}  // namespace
}  // namespace corvane_run
