#include "platform/process/process.h"

#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace platform::process {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

// A directory with a stand-in program that writes what it was started with
// (ids, working directory, arguments, environment) to <dir>/out and sleeps.
class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/process_test_XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    fs::permissions(dir_, fs::perms::all);
    fs::create_directory(dir_ / "work");
    fs::permissions(dir_ / "work", fs::perms::all);
    program_ = dir_ / "standin";
    std::ofstream(program_) << "#!/bin/sh\n"
                               "out=" << (dir_ / "out").string() << "\n"
                               "{ id -u; id -g; pwd; for a in \"$@\"; do echo \"arg=$a\"; done; env; } > $out.tmp\n"
                               "mv $out.tmp $out\n"
                               "exec sleep 30\n";
    fs::permissions(program_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    ::setenv("DAEMON_ONLY_SECRET", "x", 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Out() {
    EXPECT_TRUE(WaitFor([&] { return fs::exists(dir_ / "out"); })) << "stand-in never wrote";
    return Slurp(dir_ / "out");
  }

  fs::path dir_, program_;
};

Session Me() {
  auto s = SessionOfUser(getpwuid(::geteuid())->pw_name);
  EXPECT_TRUE(s.ok());
  return *s;
}

TEST(SplitCommandLineTest, Table) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},
      {"/opt/a/prog", {"/opt/a/prog"}},
      {"/opt/a/prog -x  --y=1\t2", {"/opt/a/prog", "-x", "--y=1", "2"}},
      {"\"/opt/my app/prog\" \"a b\" c", {"/opt/my app/prog", "a b", "c"}},
      {"prog say\\\"hi\\\" C:\\dir", {"prog", "say\"hi\"", "C:\\dir"}},
      {"prog \"\"", {"prog", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.in), c.want) << c.in;
}

TEST_F(StandIn, StartsWithSplitArgumentsBuiltEnvironmentAndWorkDirAndIsReapedAfterKill) {
  auto procs = NewSystemProcesses(FixedSession(Me()), {.transientScope = false});
  auto started = procs->StartProcessAsCurrentUser(
      {.appPath = program_.string(), .cmdLine = program_.string() + " -a \"b c\"", .workDir = (dir_ / "work").string()});
  ASSERT_TRUE(started.ok()) << started.error().Text();
  EXPECT_FALSE(started->stickyError);
  const std::string out = Out();
  EXPECT_THAT(out, HasSubstr((dir_ / "work").string() + "\n"));
  EXPECT_THAT(out, HasSubstr("arg=-a\narg=b c\n"));
  EXPECT_THAT(out, HasSubstr("HOME=" + Me().home + "\n"));
  EXPECT_THAT(out, HasSubstr("DISPLAY=:0\n"));
  EXPECT_THAT(out, Not(HasSubstr("DAEMON_ONLY_SECRET")));

  const auto pid = static_cast<uint32_t>(started->pid);
  EXPECT_TRUE(procs->CheckProcessIsExist(pid));
  EXPECT_TRUE(procs->StartTime(pid).has_value());
  EXPECT_THAT(procs->GetProcessByName("sleep"), Contains(testing::Field(&ProcessInfo::ProcessID, pid)));
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return !procs->CheckProcessIsExist(pid); }, std::chrono::seconds(2)));
  EXPECT_EQ(procs->StopProcessById(pid).Text(), "os: process already finished");
}

// The descriptors of a process: number -> what it refers to.
std::map<int, std::string> Descriptors(pid_t pid) {
  std::map<int, std::string> out;
  const fs::path dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    out[std::stoi(e.path().filename().string())] = fs::read_symlink(e.path(), ec).string();
  }
  return out;
}

// Whatever the daemon holds without close-on-exec (a log file, a socket to a
// peer) stays with the daemon: the started program lists standard input,
// output and error in its /proc/self/fd, nothing else.
TEST_F(StandIn, StartedProgramHoldsNoDescriptorOfTheDaemon) {
  const int file = ::open((dir_ / "daemon.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  int pair[2];
  ASSERT_GE(file, 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto procs = NewSystemProcesses(FixedSession(Me()), {.transientScope = false});
  auto started = procs->StartProcessAsCurrentUser({.appPath = program_.string()});
  ASSERT_TRUE(started.ok()) << started.error().Text();
  (void)Out();  // the stand-in has reached its sleep
  const pid_t pid = static_cast<pid_t>(started->pid);
  ASSERT_TRUE(WaitFor([&] { return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").filename() == "sleep"; }));
  const auto held = Descriptors(pid);
  std::vector<int> numbers;
  for (const auto& [fd, what] : held) numbers.push_back(fd);
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2})) << ::testing::PrintToString(held);
  EXPECT_EQ(held.at(0), "/dev/null");
  const auto mine = Descriptors(::getpid());
  EXPECT_EQ(held.at(1), mine.at(1));
  EXPECT_EQ(held.at(2), mine.at(2));
  EXPECT_TRUE(procs->StopProcessById(static_cast<uint32_t>(pid)).ok());
  ::close(file);
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST_F(StandIn, StartFailuresAndStickyStep) {
  auto procs = NewSystemProcesses(FixedSession(Me()), {.transientScope = false});
  auto missing = procs->StartProcessAsCurrentUser({.appPath = (dir_ / "nothere").string()});
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().Text(), HasSubstr("create process as user: execve: No such file"));
  auto badDir = procs->StartProcessAsCurrentUser({.appPath = program_.string(), .workDir = "/nonexistent/dir"});
  ASSERT_FALSE(badDir.ok());
  EXPECT_THAT(badDir.error().Text(), HasSubstr("chdir"));

  // The calibration window cannot be found: the program still runs and its
  // pid comes back with the error.
  auto sticky = NewSystemProcesses(FixedSession(Me()),
                                   {.transientScope = false, .activateCalibration = [](const Session&) {
                                      return zel::Error("sticky process not found");
                                    }});
  auto top = sticky->StartProcessAsCurrentUser({.appPath = program_.string(), .showTop = 1});
  ASSERT_TRUE(top.ok());
  EXPECT_GT(top->pid, 0);
  EXPECT_EQ(top->stickyError.Text(), "stickyProcess process err: sticky process not found");
  EXPECT_TRUE(sticky->StopProcessById(static_cast<uint32_t>(top->pid)).ok());
}

TEST_F(StandIn, AsRootRunsAsTheSessionUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  auto nobody = SessionOfUser("nobody");
  ASSERT_TRUE(nobody.ok());
  auto procs = NewSystemProcesses(FixedSession(*nobody), {.transientScope = false});
  auto started = procs->StartProcessAsCurrentUser(
      {.appPath = program_.string(), .cmdLine = program_.string() + " x", .workDir = (dir_ / "work").string(),
       .runas = true});
  ASSERT_TRUE(started.ok()) << started.error().Text();
  const std::string out = Out();
  std::istringstream lines(out);
  std::string uid, gid;
  lines >> uid >> gid;
  EXPECT_EQ(uid, std::to_string(nobody->uid));
  EXPECT_EQ(gid, std::to_string(nobody->gid));
  EXPECT_THAT(out, HasSubstr("USER=nobody\n"));
  EXPECT_TRUE(procs->StopProcessById(static_cast<uint32_t>(started->pid)).ok());
}

TEST(ProcessListTest, HoldsIdleEntryAndFullExecutableNames) {
  auto list = ReadProcesses("/proc");
  ASSERT_TRUE(list.ok());
  ASSERT_FALSE(list->empty());
  EXPECT_EQ((*list)[0].ProcessID, 0u);
  // The test's own name is longer than the 15 characters of comm.
  const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
  ASSERT_GT(self.size(), 15u);
  EXPECT_THAT(*list, Contains(testing::AllOf(testing::Field(&ProcessInfo::Name, self),
                                             testing::Field(&ProcessInfo::ProcessID, ::getpid()))));
  auto procs = NewSystemProcesses(FixedSession(Me()));
  EXPECT_TRUE(procs->CheckProcessIsExist(0));
  EXPECT_TRUE(procs->GetProcessByName("PLATFORM_PROCESS_TEST").empty());
  EXPECT_FALSE(ReadProcesses("/nonexistent-proc").ok());
}

// A process that ends while the list is read fails the read of its stat
// file (ESRCH); here the read fails on a directory (EISDIR). It is left
// out of the list and counts as gone; the reading does not throw (the
// daemon's monitor and sweep would end with the exception).
TEST(ProcessListTest, AStatThatFailsToReadLeavesTheProcessOut) {
  char tmpl[] = "/tmp/proc_XXXXXX";
  const fs::path proc = ::mkdtemp(tmpl);
  fs::create_directories(proc / "100/stat");
  fs::create_directories(proc / "200");
  std::ofstream(proc / "200/stat") << "200 (tool) S 1 200 200 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 4242 0 0\n";
  std::ofstream(proc / "200/comm") << "tool\n";
  auto list = ReadProcesses(proc.string());
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].ProcessID, 200u);
  EXPECT_EQ((*list)[1].Name, "tool");
  auto procs = NewSystemProcesses(FixedSession(Me()), {.procDir = proc.string()});
  EXPECT_FALSE(procs->CheckProcessIsExist(100));
  EXPECT_EQ(procs->StartTime(100), std::nullopt);
  EXPECT_TRUE(procs->CheckProcessIsExist(200));
  EXPECT_EQ(procs->StartTime(200), 4242u);
  fs::remove_all(proc);
}

TEST(LogindSessionsTest, ActiveSeat0SessionElseFallbackElseError) {
  char tmpl[] = "/tmp/sessions_XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const std::string me = getpwuid(::geteuid())->pw_name;
  std::ofstream(dir / "c2") << "UID=0\nUSER=" << me << "\nACTIVE=0\nSEAT=seat0\n";
  auto none = NewLogindSessions({.sessionsDir = dir.string()});
  EXPECT_EQ(none->ActiveSession().error().Text(), "get current user session token: no active session on seat0");
  auto fallback = NewLogindSessions({.sessionsDir = dir.string(), .fallbackUser = "nobody", .fallbackDisplay = ":5"});
  ASSERT_TRUE(fallback->ActiveSession().ok());
  EXPECT_EQ(fallback->ActiveSession()->user, "nobody");
  EXPECT_EQ(fallback->ActiveSession()->display, ":5");
  std::ofstream(dir / "c3") << "USER=" << me << "\nACTIVE=1\nSEAT=seat0\nDISPLAY=:7\n";
  auto active = fallback->ActiveSession();
  ASSERT_TRUE(active.ok());
  EXPECT_EQ(active->user, me);
  EXPECT_EQ(active->display, ":7");
  auto unknown = NewLogindSessions({.sessionsDir = (dir / "none").string(), .fallbackUser = "no-such-user-x"});
  EXPECT_EQ(unknown->ActiveSession().error().Text(), "unknown user no-such-user-x");
  fs::remove_all(dir);
}

// The session's own cookie file: the leader's XAUTHORITY, else the display
// manager's file in the runtime directory, else ~/.Xauthority; a file of
// another user is never taken.
TEST(LogindSessionsTest, XauthorityIsTheSessionsOwn) {
  char tmpl[] = "/tmp/sessions_XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const std::string me = getpwuid(::geteuid())->pw_name;
  const Session base = Me();
  const fs::path runtime = dir / "run-user" / std::to_string(base.uid);
  fs::create_directories(runtime / "gdm");
  fs::create_directories(dir / "sessions");
  const fs::path leaderCookie = dir / "leader-cookie";
  std::ofstream(leaderCookie) << "x";

  // The session's leader, with the cookie in its environment.
  std::string env = "XAUTHORITY=" + leaderCookie.string();
  char* envp[] = {env.data(), nullptr};
  char sleep[] = "/bin/sleep", thirty[] = "30";
  char* argv[] = {sleep, thirty, nullptr};
  const pid_t leader = ::fork();
  if (leader == 0) {
    ::execve(argv[0], argv, envp);
    ::_exit(127);
  }
  ASSERT_GT(leader, 0);
  auto cleanup = [&] {
    ::kill(leader, SIGKILL);
    ::waitpid(leader, nullptr, 0);
    fs::remove_all(dir);
  };
  ASSERT_TRUE(WaitFor([&] { return Slurp("/proc/" + std::to_string(leader) + "/environ").starts_with("XAUTH"); }));
  std::ofstream(dir / "sessions/c1") << "USER=" << me << "\nACTIVE=1\nSEAT=seat0\nDISPLAY=:7\nLEADER=" << leader
                                     << "\n";
  auto sessions = NewLogindSessions({.sessionsDir = (dir / "sessions").string(),
                                     .runtimeDirRoot = (dir / "run-user").string()});
  auto xauthority = [&] {
    auto s = sessions->ActiveSession();
    EXPECT_TRUE(s.ok());
    EXPECT_EQ(s->xdgRuntimeDir, runtime.string());
    return s.ok() ? s->xauthority : "?";
  };
  EXPECT_EQ(xauthority(), leaderCookie.string());

  // Without the leader's: the display manager's files in the runtime directory.
  ::kill(leader, SIGKILL);
  ::waitpid(leader, nullptr, 0);
  std::ofstream(runtime / "xauth_older") << "x";
  fs::last_write_time(runtime / "xauth_older", fs::file_time_type::clock::now() - std::chrono::hours(1));
  std::ofstream(runtime / ".mutter-Xwaylandauth.AB12") << "x";
  EXPECT_EQ(xauthority(), (runtime / ".mutter-Xwaylandauth.AB12").string());
  std::ofstream(runtime / "gdm/Xauthority") << "x";
  EXPECT_EQ(xauthority(), (runtime / "gdm/Xauthority").string());

  // A file that is not the user's own is passed over.
  if (::geteuid() == 0) {
    auto nobody = SessionOfUser("nobody");
    ASSERT_TRUE(nobody.ok());
    ASSERT_EQ(::chown((runtime / "gdm/Xauthority").c_str(), nobody->uid, nobody->gid), 0);
    EXPECT_EQ(xauthority(), (runtime / ".mutter-Xwaylandauth.AB12").string());
  }
  fs::remove(runtime / ".mutter-Xwaylandauth.AB12");
  fs::remove(runtime / "gdm/Xauthority");
  EXPECT_EQ(xauthority(), (runtime / "xauth_older").string());
  fs::remove(runtime / "xauth_older");
  EXPECT_EQ(xauthority(), fs::exists(base.home + "/.Xauthority") ? base.home + "/.Xauthority" : "");
  cleanup();
}

}  // namespace
}  // namespace platform::process
