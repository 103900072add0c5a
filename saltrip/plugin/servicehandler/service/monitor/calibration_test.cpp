#include "saltrip/plugin/servicehandler/service/monitor/calibration.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

// Last: Xlib's macros must not meet the headers above.
#include <X11/Xatom.h>
#include <X11/Xauth.h>
#include <X11/Xlib.h>

// Changes of DISPLAY and XAUTHORITY in this process while g_watchEnv is
// set: the daemon's environment is read by every thread at any time, so the
// calibration must never change it.
std::atomic<bool> g_watchEnv{false};
std::atomic<int> g_envChanges{0};

void NoteEnv(const char* name) {
  if (g_watchEnv && name != nullptr && (std::strcmp(name, "DISPLAY") == 0 || std::strcmp(name, "XAUTHORITY") == 0)) {
    ++g_envChanges;
  }
}

extern "C" int setenv(const char* name, const char* value, int overwrite) {
  static auto* real = reinterpret_cast<int (*)(const char*, const char*, int)>(dlsym(RTLD_NEXT, "setenv"));
  NoteEnv(name);
  return real(name, value, overwrite);
}

extern "C" int unsetenv(const char* name) {
  static auto* real = reinterpret_cast<int (*)(const char*)>(dlsym(RTLD_NEXT, "unsetenv"));
  NoteEnv(name);
  return real(name);
}

namespace saltrip::servicehandler::service::monitor {
namespace {

using namespace std::chrono_literals;

pid_t Spawn(std::vector<std::string> argv, const std::string& display = "") {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Xvfb with openbox, which keeps the client list and honours activation.
class CalibrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::system("command -v Xvfb >/dev/null && command -v openbox >/dev/null") != 0) {
      GTEST_SKIP() << "Xvfb or openbox missing";
    }
    std::vector<std::string> xvfb = {"Xvfb", "-displayfd", "", "-screen", "0", "800x600x24", "-nolisten", "tcp"};
    if (withCookie_) {
      // The server admits only clients with the session's cookie.
      char tmpl[] = "/tmp/calibration_cookie_XXXXXX";
      cookieDir_ = ::mkdtemp(tmpl);
      cookie_ = cookieDir_ + "/session";
      ASSERT_TRUE(WriteCookie(cookie_, "0123456789abcdef"));
      xvfb.insert(xvfb.end(), {"-auth", cookie_});
      ::setenv("XAUTHORITY", cookie_.c_str(), 1);  // the test's own connections
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    xvfb_ = ::fork();
    if (xvfb_ == 0) {
      ::close(fds[0]);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      xvfb[2] = std::to_string(fds[1]);
      std::vector<char*> args;
      for (auto& a : xvfb) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    // The number with its newline, which the server writes apart: a pipe
    // closed before the newline is in ends the server ("Cannot write display
    // number").
    std::string number;
    for (const auto end = std::chrono::steady_clock::now() + 15s;
         number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end;) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c[16];
      const ssize_t n = ::read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb gave no display number: " << number;
    display_ = ":" + number.substr(0, number.find('\n'));
    openbox_ = Spawn({"openbox"}, display_);
    // On a loaded machine the server can refuse the first connection just
    // after it announced its number: try again for a few seconds.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while ((dpy_ = XOpenDisplay(display_.c_str())) == nullptr && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(dpy_, nullptr);
    while (!RootHas("_NET_SUPPORTING_WM_CHECK") && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(RootHas("_NET_SUPPORTING_WM_CHECK")) << "openbox did not start";
    session_.user = getpwuid(::geteuid())->pw_name;
    session_.display = display_;
  }
  void TearDown() override {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
    Stop(openbox_);
    Stop(xvfb_);
    if (!cookieDir_.empty()) {
      ::unsetenv("XAUTHORITY");
      (void)::system(("rm -rf '" + cookieDir_ + "'").c_str());
    }
  }

  // A cookie file of one entry for every display of this host.
  static bool WriteCookie(const std::string& path, std::string data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    char name[] = "MIT-MAGIC-COOKIE-1";
    char empty[] = "";
    Xauth a{};
    a.family = FamilyWild;
    a.address = empty;
    a.number = empty;
    a.name = name;
    a.name_length = sizeof name - 1;
    a.data = data.data();
    a.data_length = static_cast<unsigned short>(data.size());
    const bool ok = XauWriteAuth(f, &a) == 1;
    return std::fclose(f) == 0 && ok;
  }

  bool RootHas(const char* atom) {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), XInternAtom(dpy_, atom, False), 0, 1, False,
                                       AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
                    n > 0;
    if (data) XFree(data);
    return ok;
  }
  Window Active() {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    Window w = 0;
    if (XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &n, &after, &data) == Success && n > 0) {
      w = *reinterpret_cast<Window*>(data);
    }
    if (data) XFree(data);
    return w;
  }
  // Whether the window manager lists w among its clients (where the
  // activation looks for the window).
  bool Listed(Window w) {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), XInternAtom(dpy_, "_NET_CLIENT_LIST", False), 0, 4096,
                           False, XA_WINDOW, &type, &format, &n, &after, &data) == Success) {
      const auto* list = reinterpret_cast<const Window*>(data);
      for (unsigned long i = 0; i < n && !found; ++i) found = list[i] == w;
    }
    if (data) XFree(data);
    return found;
  }
  Window Make(const std::string& title) {
    Window w = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 200, 100, 0, 0, 0);
    XChangeProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_NAME", False), XInternAtom(dpy_, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XMapWindow(dpy_, w);
    XFlush(dpy_);
    return w;
  }

  bool withCookie_ = false;
  std::string cookieDir_, cookie_;
  pid_t xvfb_ = -1, openbox_ = -1;
  std::string display_;
  Display* dpy_ = nullptr;
  platform::process::Session session_;
};

TEST_F(CalibrationTest, TopStartActivatesTheWindowOrReportsItMissingWhileTheProgramRuns) {
  auto procs = platform::process::NewSystemProcesses(
      platform::process::FixedSession(session_),
      {.transientScope = false, .activateCalibration = [](const platform::process::Session& s) {
         return ActivateCalibrationWindow(s, 300ms, nullptr);
       }});
  auto missing = procs->StartProcessAsCurrentUser({.appPath = "/bin/sleep", .cmdLine = "/bin/sleep 30", .showTop = 1});
  ASSERT_TRUE(missing.ok()) << missing.error().Text();
  EXPECT_GT(missing->pid, 0);
  EXPECT_EQ(missing->stickyError.Text(),
            "stickyProcess process err: sticky process not found, err is No window with title '数字化器校准工具' "
            "found\n");
  EXPECT_TRUE(procs->StopProcessById(static_cast<uint32_t>(missing->pid)).ok());

  Make("Other window");
  const Window calibration = Make("数字化器校准工具");
  const Window later = Make("Later window");
  // On a loaded machine the window manager takes a while to manage new
  // windows; the program is started once it lists them.
  const auto listed = std::chrono::steady_clock::now() + 10s;
  while (!(Listed(calibration) && Listed(later)) && std::chrono::steady_clock::now() < listed) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(Listed(calibration) && Listed(later));
  const auto end = std::chrono::steady_clock::now() + 5s;
  auto started = procs->StartProcessAsCurrentUser({.appPath = "/bin/sleep", .cmdLine = "/bin/sleep 30", .showTop = 1});
  ASSERT_TRUE(started.ok());
  EXPECT_FALSE(started->stickyError) << started->stickyError.Text();
  while (Active() != calibration && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Active(), calibration);
  EXPECT_TRUE(procs->StopProcessById(static_cast<uint32_t>(started->pid)).ok());

  platform::process::Session nowhere = session_;
  nowhere.display = ":987";
  EXPECT_NE(ActivateCalibrationWindow(nowhere, 0ms, nullptr).Text().find("sticky process not found, err is "),
            std::string::npos);
}

class CalibrationWithCookieTest : public CalibrationTest {
 protected:
  CalibrationWithCookieTest() { withCookie_ = true; }
};

// The display is opened with the cookie of the session's own file, whatever
// the daemon's XAUTHORITY says, and neither DISPLAY nor XAUTHORITY of the
// daemon changes meanwhile.
TEST_F(CalibrationWithCookieTest, OpensTheDisplayWithTheSessionsCookieAndLeavesTheEnvironmentAlone) {
  const Window calibration = Make("Digitizer Calibration Tool");
  // A window mapped while openbox is still starting can go unmanaged: it is
  // mapped again until openbox lists it.
  const auto listed = std::chrono::steady_clock::now() + 10s;
  for (auto remap = std::chrono::steady_clock::now() + 1s;
       !Listed(calibration) && std::chrono::steady_clock::now() < listed; std::this_thread::sleep_for(50ms)) {
    if (std::chrono::steady_clock::now() < remap) continue;
    XUnmapWindow(dpy_, calibration);
    XMapWindow(dpy_, calibration);
    XFlush(dpy_);
    remap = std::chrono::steady_clock::now() + 1s;
  }
  ASSERT_TRUE(Listed(calibration));
  const std::string wrong = cookieDir_ + "/wrong";
  ASSERT_TRUE(WriteCookie(wrong, "fedcba9876543210"));
  ::setenv("XAUTHORITY", wrong.c_str(), 1);  // the daemon's own: refused by this display
  ::setenv("DISPLAY", ":987", 1);

  session_.xauthority = cookie_;
  g_envChanges = 0;
  g_watchEnv = true;
  EXPECT_FALSE(ActivateCalibrationWindow(session_, 1s, nullptr));
  platform::process::Session refused = session_;
  refused.xauthority = wrong;
  const std::string err = ActivateCalibrationWindow(refused, 0ms, nullptr).Text();
  g_watchEnv = false;
  EXPECT_EQ(err.rfind("sticky process not found, err is cannot open display " + display_, 0), 0u) << err;
  EXPECT_EQ(g_envChanges, 0);
  EXPECT_STREQ(std::getenv("XAUTHORITY"), wrong.c_str());
  EXPECT_STREQ(std::getenv("DISPLAY"), ":987");
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (Active() != calibration && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Active(), calibration);
  ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace saltrip::servicehandler::service::monitor
