// The runtime end to end inside one process: two test plugins, a zel.toml in
// a temporary directory, start, messages, stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../testdata/plugins/alpha/api/echo.h"
#include "../testdata/plugins/alpha/plugin.h"
#include "../testdata/plugins/beta/plugin.h"
#include "../testdata/plugins/journal.h"
#include "zel/blocking.h"
#include "zel/zel.h"

namespace {

namespace echo = zeltest::alpha::echo::api;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zelrt.XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& text) const {
    auto p = path_ / name;
    std::ofstream(p) << text;
    return p.string();
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string Object(const std::string& id, const std::string& name,
                   const std::string& initParm = "{}") {
  return "[[objects.object]]\ncomponentID = \"" + id + "\"\nobjectName = \"" + name +
         "\"\ninitParm = '" + initParm + "'\n";
}

const std::string kEcho = Object("go.zeltest.alpha.echo", "alpha.echo", R"({"port": 1})");
const std::string kClient = Object("go.zeltest.beta.client", "beta.client");
const std::string kSlow = Object("go.zeltest.beta.slow", "beta.slow");

class ApplicationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zeltest::alpha::RegisterPlugin();
    zeltest::beta::RegisterPlugin();
  }
  void SetUp() override {
    zeltest::ClearJournal();
    zeltest::OpenGate();
  }
  void TearDown() override {
    zeltest::OpenGate();
    if (app_) app_->Stop();
  }

  // `top` holds top-level keys, `objects` the [[objects.object]] entries.
  zel::Error Start(const std::string& objects, const std::string& top = "") {
    const std::string config =
        "sourcePlugins = [\"zeltest/plugins/alpha\"]\n" + top + "[objects]\n" + objects;
    app_ = zel::NewApplication();
    return app_->Start(dir_.Write("zel.toml", config));
  }

  template <class T>
  std::shared_ptr<T> Find(const std::string& name) {
    auto found = zel::FindObjectAs<T>(name);
    EXPECT_TRUE(found.ok()) << found.error().Text();
    return found.ok() ? *found : nullptr;
  }

  // Polls the journal until `pred` holds or 5 s pass.
  template <class P>
  bool WaitJournal(P pred) {
    for (int i = 0; i < 500; ++i) {
      if (pred(zeltest::Journal())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  TempDir dir_;
  std::shared_ptr<zel::IZELApplication> app_;
};

TEST_F(ApplicationTest, DeliversInitReadyRunInFileOrderAndStopsInOrder) {
  ASSERT_FALSE(Start(kEcho + kClient));
  EXPECT_THAT(
      zeltest::Journal(),
      ElementsAre("init alpha.echo {\"port\": 1}", "init beta.client {}", "ready alpha.echo",
                  "ready beta.client echo:x", "run alpha.echo", "run beta.client"));
  auto names = (*zel::ObjManager())->ObjectNames();
  EXPECT_THAT(names, ElementsAre("commandDispatcher", "eventDispatcher", "exception", "redirect",
                                 "alpha.echo", "beta.client"));
  zeltest::ClearJournal();
  app_->Stop();
  EXPECT_THAT(zeltest::Journal(),
              ElementsAre("stop alpha.echo", "stop beta.client", "shutdown alpha.echo"));
  EXPECT_FALSE(zel::FindObject("alpha.echo").ok());
}

TEST_F(ApplicationTest, InjectionNeedsTheObjectBeforeReadyInAnyFileOrder) {
  // The client is listed before the echo object it injects.
  ASSERT_FALSE(Start(kClient + kEcho));
  EXPECT_THAT(zeltest::Journal(), ::testing::Contains("ready beta.client echo:x"));
}

TEST_F(ApplicationTest, StartUpFailuresNameWhatFailed) {
  struct Case {
    std::string config;
    std::string want;
    std::string top = "";
  } cases[] = {
      {kEcho + Object("go.zeltest.beta.missing", "beta.missing"),
       "object beta.missing: injected object alpha.missing not found"},
      {kEcho + kClient + Object("go.zeltest.beta.wrongtype", "beta.wrongtype"),
       "object beta.wrongtype: injected object beta.client does not implement "
       "zeltest::alpha::echo::api::IEcho"},
      {kEcho + Object("go.zeltest.nothing", "nothing"),
       "object nothing: unknown component ID go.zeltest.nothing"},
      {kEcho + Object("go.zeltest.beta.slow", "alpha.echo"),
       "duplicate object name alpha.echo (components go.zeltest.alpha.echo and "
       "go.zeltest.beta.slow)"},
      {kEcho + Object("go.zeltest.beta.slow", "exception"), "duplicate object name exception"},
      {"[[objects.object]]\ncomponentID = \"go.zeltest.alpha.echo\"\n", "has no objectName"},
      {"[[objects.object]\ncomponentID = 1\n", "parse "},
      {"", "soPlugins must be an array of texts", "soPlugins = \"lib.so\"\n"},
      {"", "logger main: appender nowhere is not defined",
       "[[logger]]\nname = \"main\"\nappenders = [\"nowhere\"]\n"},
      {"", "logger main: unknown log level \"loud\"",
       "[[logger]]\nname = \"main\"\nlevel = \"loud\"\n"},
      {kEcho + Object("go.zeltest.beta.failready", "beta.failready"),
       "object beta.failready ready: ready refused"},
  };
  for (const auto& c : cases) {
    zeltest::ClearJournal();
    zel::Error err = Start(c.config, c.top);
    EXPECT_THAT(err.Text(), HasSubstr(c.want)) << c.config;
    // Nothing stays running after a failed start; a fresh start works.
    EXPECT_FALSE(zel::FindObject("alpha.echo").ok());
  }
  // Objects that got init are shut down after a later failure.
  EXPECT_THAT(zeltest::Journal(), ::testing::Contains("shutdown beta.failready"));
  ASSERT_FALSE(Start(kEcho));
}

TEST_F(ApplicationTest, MissingConfigAndSharedPluginErrors) {
  app_ = zel::NewApplication();
  EXPECT_THAT(app_->Start((dir_.path() / "absent.toml").string()).Text(),
              HasSubstr("open zel config"));
  EXPECT_THAT(Start("", "soPlugins = [\"" + (dir_.path() / "libnone.so").string() + "\"]\n").Text(),
              HasSubstr("load plugin"));
}

TEST_F(ApplicationTest, PluginRegistration) {
  zel::ComponentRecord echoRecord;
  for (const auto& p : zel::RegisteredPlugins()) {
    if (p.ID == "zeltest/plugins/alpha") echoRecord = p.components.at(0);
  }
  ASSERT_EQ(echoRecord.componentID, echo::ComponentID);
  // The same record listed by a second plugin is accepted.
  EXPECT_FALSE(
      zel::RegisterPlugin({.ID = "zeltest/other", .version = "1", .components = {echoRecord}}));

  zel::ComponentRecord other = echoRecord;
  other.creator = [] { return std::shared_ptr<zel::IMessageHandler>(); };
  struct Case {
    zel::PluginRecord plugin;
    std::string want;
  } cases[] = {
      {{.ID = "zeltest/clash", .version = "1", .components = {other}},
       "plugin zeltest/clash: component go.zeltest.alpha.echo is already registered by plugin "
       "zeltest/plugins/alpha"},
      {{.ID = "", .version = "1", .components = {}}, "plugin ID is empty"},
      {{.ID = "zeltest/nocreator", .version = "1", .components = {{"go.zeltest.x", "1", nullptr}}},
       "plugin zeltest/nocreator: component go.zeltest.x has no creator"},
  };
  for (const auto& c : cases) EXPECT_EQ(zel::RegisterPlugin(c.plugin).Text(), c.want);
  EXPECT_FALSE(zel::HasComponent("go.zeltest.x"));
}

TEST_F(ApplicationTest, LoadsSharedObjectPlugins) {
  ASSERT_FALSE(Start(Object("go.zeltest.so.shared", "so.shared"),
                     "soPlugins = [\"" ZELTEST_SO_PLUGIN "\"]\n"));
  auto cd = Find<zel::ICommandDispatcher>("commandDispatcher");
  zel::Reply r = cd->SendCommand(cd->AllocCommand(900, {}, ""));
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(*zel::AnyCast<std::string>(r.value()->GetData()), "from so");
  // A library without the registration function is refused.
  app_->Stop();
  EXPECT_THAT(Start("", "soPlugins = [\"libm.so.6\"]\n").Text(),
              HasSubstr("load plugin libm.so.6: it exports no ZelRegisterPlugin function"));
}

TEST_F(ApplicationTest, RuntimeObjectsMayBeListedByTheirComponentIDs) {
  ASSERT_FALSE(Start(Object("go.zel.eventDispatcher", "eventDispatcher") + kEcho +
                     Object("go.zel.commandDispatcher", "commands")));
  auto a = Find<zel::ICommandDispatcher>("commandDispatcher");
  auto b = Find<zel::ICommandDispatcher>("commands");
  EXPECT_EQ(a.get(), b.get());
}

TEST_F(ApplicationTest, CommandsReturnReplyAndError) {
  ASSERT_FALSE(Start(kEcho + kClient));
  auto cd = Find<zel::ICommandDispatcher>("commandDispatcher");

  zel::Reply ok = cd->SendCommand(cd->AllocCommand(echo::kCommandEcho, "hi", "beta.client"));
  ASSERT_TRUE(ok.ok()) << ok.error().Text();
  EXPECT_EQ(ok.value()->GetCode(), 0u);
  EXPECT_EQ(*zel::AnyCast<std::string>(ok.value()->GetData()), "echo:hi");
  EXPECT_FALSE(zel::IsStandInReply(ok.value()));

  // standIn: no receiver gave a reply message, the dispatcher made it.
  struct Case {
    uint32_t code;
    zel::Any data;
    std::string want;
    bool standIn;
  } cases[] = {
      {echo::kCommandEcho, 42, "data is not string", false},
      {echo::kCommandFail, {}, "failure requested", false},
      {echo::kCommandThrow, {}, "thrown in handler", true},
      {999, {}, "command 999 is not registered", true},
  };
  for (const auto& c : cases) {
    for (auto timeout : {std::chrono::milliseconds(0), std::chrono::milliseconds(2000)}) {
      zel::Reply r = cd->SendCommand(cd->AllocCommand(c.code, c.data, ""), timeout);
      EXPECT_EQ(r.error().Text(), c.want) << c.code;
      ASSERT_TRUE(r.value());
      EXPECT_EQ(r.value()->GetCode(), 500u);
      EXPECT_EQ(zel::IsStandInReply(r.value()), c.standIn) << c.code;
    }
  }
  EXPECT_TRUE(zel::IsStandInReply(cd->SendCommand(nullptr).value()));
  EXPECT_FALSE(zel::IsStandInReply(zel::MakeReply(500)));
  EXPECT_FALSE(zel::IsStandInReply(nullptr));
  // One receiver per command code.
  EXPECT_THAT(cd->RegisterHandler(echo::kCommandEcho, "beta.client").Text(),
              HasSubstr("already registered by alpha.echo"));
  EXPECT_FALSE(cd->RegisterHandler(echo::kCommandEcho, "alpha.echo"));
}

TEST_F(ApplicationTest, CommandWithTimeoutGivesUp) {
  ASSERT_FALSE(Start(kEcho + kSlow));
  auto cd = Find<zel::ICommandDispatcher>("commandDispatcher");
  zeltest::CloseGate();
  zel::Reply r = cd->SendCommand(cd->AllocCommand(300, {}, ""), std::chrono::milliseconds(100));
  EXPECT_EQ(r.error().Text(), "command 300 timed out after 100ms");
  EXPECT_TRUE(zel::IsStandInReply(r.value()));
  zeltest::OpenGate();
  // A code registered by hand whose object has no handler for it.
  ASSERT_FALSE(cd->RegisterHandler(77, "beta.slow"));
  r = cd->SendCommand(cd->AllocCommand(77, {}, ""), std::chrono::milliseconds(1000));
  EXPECT_EQ(r.error().Text(), "commandMessage code is not defined");
  EXPECT_TRUE(zel::IsStandInReply(r.value()));
}

// A caller with a blocking cover (a web handler) gets the commands run in
// place, with the same answers; a code whose handler overran the time-out
// there waits on a thread of its own from then on.
TEST_F(ApplicationTest, CoveredCallerRunsCommandsInPlaceWithTheSameAnswers) {
  ASSERT_FALSE(Start(kEcho + kSlow));
  auto cd = Find<zel::ICommandDispatcher>("commandDispatcher");
  struct Cover : zel::BlockingCover {
    void HandOver() noexcept override {}
  } cover;
  zel::SetBlockingCover(&cover);
  zel::Reply ok = cd->SendCommand(cd->AllocCommand(echo::kCommandEcho, std::string("hi"), ""),
                                  std::chrono::milliseconds(2000));
  ASSERT_TRUE(ok.ok()) << ok.error().Text();
  EXPECT_EQ(*zel::AnyCast<std::string>(ok.value()->GetData()), "echo:hi");
  zel::Reply failed =
      cd->SendCommand(cd->AllocCommand(echo::kCommandFail, {}, ""), std::chrono::milliseconds(2000));
  EXPECT_EQ(failed.error().Text(), "failure requested");

  // Overruns in place: the handler is held past the time-out.
  zeltest::CloseGate();
  std::thread opener([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    zeltest::OpenGate();
  });
  zel::Reply late = cd->SendCommand(cd->AllocCommand(300, {}, ""), std::chrono::milliseconds(100));
  opener.join();
  EXPECT_EQ(late.error().Text(), "command 300 timed out after 100ms");
  // Now the time-out comes while the handler is still held (the gate stays
  // shut until after the answer).
  zeltest::CloseGate();
  zel::Reply waited = cd->SendCommand(cd->AllocCommand(300, {}, ""), std::chrono::milliseconds(100));
  zeltest::OpenGate();
  EXPECT_EQ(waited.error().Text(), "command 300 timed out after 100ms");
  zel::SetBlockingCover(nullptr);
}

TEST_F(ApplicationTest, PostedEventsKeepOrderPerReceiverAndDoNotWaitForSlowOnes) {
  ASSERT_FALSE(Start(kEcho + kClient + kSlow));
  auto ed = Find<zel::IEventDispatcher>("eventDispatcher");
  zeltest::CloseGate();  // beta.slow blocks on its first event
  for (int i = 0; i < 50; ++i)
    ASSERT_FALSE(ed->PostEvent(ed->AllocEvent(echo::kEventNumber, i, "")));

  auto gotAll = [](const std::string& who) {
    return [who](const std::vector<std::string>& j) {
      return std::count_if(j.begin(), j.end(), [&](const std::string& e) {
               return e.rfind(who + " got", 0) == 0;
             }) == 50;
    };
  };
  // The two fast receivers finish while the slow one is still held.
  ASSERT_TRUE(WaitJournal(gotAll("alpha.echo")));
  ASSERT_TRUE(WaitJournal(gotAll("beta.client")));
  EXPECT_FALSE(gotAll("beta.slow")(zeltest::Journal()));
  zeltest::OpenGate();
  ASSERT_TRUE(WaitJournal(gotAll("beta.slow")));

  for (const std::string who : {"alpha.echo", "beta.client", "beta.slow"}) {
    std::vector<std::string> seen;
    for (const auto& e : zeltest::Journal()) {
      if (e.rfind(who + " got", 0) == 0) seen.push_back(e);
    }
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], who + " got " + std::to_string(i));
  }
}

TEST_F(ApplicationTest, SentEventsAreDeliveredBeforeReturning) {
  ASSERT_FALSE(Start(kEcho + kClient));
  auto ed = Find<zel::IEventDispatcher>("eventDispatcher");
  ASSERT_FALSE(ed->SendEvent(ed->AllocEvent(echo::kEventNumber, 7, "")));
  EXPECT_THAT(zeltest::Journal(),
              ::testing::IsSupersetOf({"alpha.echo got 7", "beta.client got 7"}));

  // The receiver's error comes back only with AttentionErrorMsg.
  auto refuse = ed->AllocEvent(echo::kEventRefuse, {}, "");
  EXPECT_FALSE(ed->SendEvent(refuse));
  EXPECT_EQ(ed->SendEvent(refuse, zel::AttentionErrorMsg).Text(), "receiver refuses");
  EXPECT_EQ(
      ed->SendEvent(ed->AllocEvent(echo::kEventNumber, "text", ""), zel::AttentionErrorMsg).Text(),
      "data is not int");
  // No receiver: nothing to report.
  EXPECT_FALSE(ed->SendEvent(ed->AllocEvent(4242, {}, ""), zel::AttentionErrorMsg));
  EXPECT_FALSE(ed->PostEvent(ed->AllocEvent(4242, {}, "")));
}

TEST_F(ApplicationTest, LocalBroadcastReachesEveryObject) {
  ASSERT_FALSE(Start(kEcho + kClient));
  auto msg = zel::AllocMessage(zel::kMessageTypeEvent, echo::kEventNumber, 5);
  EXPECT_FALSE(zel::LocalBroadcast(msg));
  EXPECT_THAT(zeltest::Journal(),
              ::testing::IsSupersetOf({"alpha.echo got 5", "beta.client got 5"}));

  // Errors come back with AttentionErrorMsg; targets narrow the receivers.
  auto refuse = zel::AllocMessage(zel::kMessageTypeEvent, echo::kEventRefuse);
  EXPECT_FALSE(zel::LocalBroadcast(refuse));
  EXPECT_EQ(zel::LocalBroadcast(refuse, zel::AttentionErrorMsg).Text(), "receiver refuses");
  refuse->SetTargets({"beta.client"});
  EXPECT_EQ(
      zel::LocalBroadcast(refuse, zel::AttentionErrorMsg, std::chrono::milliseconds(2000)).Text(),
      "eventMessage code is not defined");
}

TEST_F(ApplicationTest, ExceptionManagerRunsTasksAndSurvivesThrows) {
  ASSERT_FALSE(Start(kEcho));
  auto ex = Find<zel::IExceptionManager>("exception");
  std::atomic<int> sum{0};
  ASSERT_FALSE(ex->Start([] { throw std::runtime_error("task failure"); }));
  ASSERT_FALSE(ex->Start([](std::atomic<int>* s, int a, int b) { *s += a + b; }, &sum, 2, 3));
  for (int i = 0; i < 500 && sum.load() != 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(sum.load(), 5);
  app_->Stop();
  EXPECT_TRUE(ex->StartTask([] {}));  // refused once stopped
}

TEST_F(ApplicationTest, ObjectNamesAndFactory) {
  ASSERT_FALSE(Start(kEcho));
  auto echoObj = Find<zel::IMessageHandler>("alpha.echo");
  EXPECT_EQ(*zel::GetObjectName(echoObj.get()), "alpha.echo");
  EXPECT_EQ(Find<zel::Component>("alpha.echo")->ObjName(), "alpha.echo");
  EXPECT_THAT(zel::FindObjectAs<echo::IEcho>("exception").error().Text(),
              HasSubstr("object exception does not implement"));

  auto app = zel::CreateObject(zel::kApplicationComponentID);
  ASSERT_TRUE(app.ok());
  EXPECT_TRUE(std::dynamic_pointer_cast<zel::IZELApplication>(*app));
  // One runtime per process.
  auto second = std::dynamic_pointer_cast<zel::IZELApplication>(*app);
  EXPECT_THAT(second->Start(dir_.Write("other.toml", "")).Text(), HasSubstr("already running"));
}

}  // namespace
