// The harness of mirelk's end-to-end run: a private network namespace, an X
// display (Xvfb, 3840x1080, with openbox as window manager), a staged
// installation (mirelk/ beside corvane/config/ with a certificate pair and
// the screen file), a stand-in for the main program's WebSocket endpoint
// that decodes the agent's frames, and the built mirelk started from the
// staged directory.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/common/protocol/model/messages.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "../support/netns.h"
#include "platform/http/testing/loopback.h"
#include "platform/web/web.h"
#include "platform/web/websocket.h"
#include "platform/ws/ws.h"
#include "zel/json.h"

// Last: Xlib's macros (None, Bool, Status) must not meet the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mirelk_run {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace uniform = corvane::protocol::uniform;

inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

template <class Pred>
bool Eventually(Pred p, std::chrono::milliseconds within = 10s) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < end) {
    if (p()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return p();
}

using platform::http::testing::FreeTcpPort;
using test_support::EnterPrivateNetwork;

// What a child's standard output is. Both end in the file `out`.
enum class Stdout {
  File,    // `out` itself, opened without append (as `./mirelk > out`)
  Socket,  // one end of a socket pair (the journal's stream under systemd, the
           // daemon's); the test copies what arrives into `out`
};

// Copies what arrives on a descriptor into a file until the writers close it.
class Pump {
 public:
  Pump(int fd, const fs::path& out) : fd_(fd) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    thread_ = std::thread([fd, o] {
      char buf[4096];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) (void)!::write(o, buf, static_cast<size_t>(n));
      ::close(o);
    });
  }
  ~Pump() {
    thread_.join();
    ::close(fd_);
  }

 private:
  int fd_;
  std::thread thread_;
};

// A child process with its output in files; killed at the end.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const fs::path& cwd, const std::vector<std::string>& env,
        const fs::path& out, const fs::path& err, Stdout kind = Stdout::File) {
    int pair[2] = {-1, -1};
    if (kind == Stdout::Socket && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
      const int o = kind == Stdout::Socket ? pair[1] : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      ::dup2(e, 2);
      for (const auto& kv : env) {
        const auto eq = kv.find('=');
        if (eq == std::string::npos) {
          ::unsetenv(kv.c_str());
        } else {
          ::setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
        }
      }
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    if (kind == Stdout::Socket) {
      ::close(pair[1]);
      pump_ = std::make_unique<Pump>(pair[0], out);
    }
  }
  Child(Child&& o) noexcept : pid_(std::exchange(o.pid_, -1)), pump_(std::move(o.pump_)) {}
  Child& operator=(Child&& o) noexcept {
    Kill();
    pid_ = std::exchange(o.pid_, -1);
    pump_ = std::move(o.pump_);
    return *this;
  }
  ~Child() { Kill(); }
  pid_t pid() const { return pid_; }
  // The exit status after SIGTERM (or of an exit within `wait`); -1 when it
  // did not end in time.
  int Terminate(std::chrono::milliseconds wait = 5s) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    return Wait(wait);
  }
  int Wait(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        pump_.reset();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  void Kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    pump_.reset();
  }

 private:
  pid_t pid_ = -1;
  std::unique_ptr<Pump> pump_;
};

// The first line that arrives on `fd` within `wait` (without its newline);
// what arrived when the writers closed it or the time ran out.
inline std::string ReadLine(int fd, std::chrono::milliseconds wait) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + wait;
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c[16];
    const ssize_t n = ::read(fd, c, sizeof c);
    if (n <= 0) break;
    line.append(c, static_cast<size_t>(n));
  }
  return line.substr(0, line.find('\n'));
}

// Xvfb at 3840x1080 with openbox (no key bindings of its own, so that the
// agent's grabs are the only ones) on display `number` of the test's own
// network namespace. The server listens only on its abstract socket, which
// belongs to the namespace, and takes no lock file: the socket files in
// /tmp/.X11-unix and the lock files in /tmp are the whole machine's, and
// through them the servers of tests running beside this one (each in a
// namespace of its own) would take each other's numbers, the more so while
// one is killed and started again. So the number is the test's own, free
// however many servers the machine runs. (-nolock is for root, as the
// namespace is.)
class Desktop {
 public:
  Desktop(const fs::path& dir, int number) : dir_(dir), display_(":" + std::to_string(number)) { Restart(); }
  bool Ready() const { return ready_; }
  // The X server ends at once (as at a crash or a log-out), its window
  // manager with it.
  void Kill() {
    xvfb_.Kill();
    openbox_.Kill();
    ready_ = false;
  }
  // A new X server and window manager on the same display.
  void Restart() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    xvfb_ = Child({"Xvfb", display_, "-displayfd", std::to_string(fds[1]), "-nolock", "-nolisten", "tcp", "-nolisten",
                   "unix", "-screen", "0", "3840x1080x24"},
                  {}, {}, dir_ / "xvfb.out", dir_ / "xvfb.err");
    ::close(fds[1]);
    // The number once the server serves; nothing when it failed.
    const bool serves = ReadLine(fds[0], 15s) == display_.substr(1);
    ::close(fds[0]);
    if (serves) StartWindowManager();
  }
  const std::string& Display() const { return display_; }
  // An xdotool command on this display; true when it succeeded.
  bool X(const std::string& cmd) const { return Run("xdotool " + cmd); }
  // A shell command with DISPLAY set; true when it succeeded.
  bool Run(const std::string& cmd) const {
    return std::system(("DISPLAY=" + display_ + " " + cmd + " >/dev/null 2>&1").c_str()) == 0;
  }
  std::string Output(const std::string& cmd) const {
    std::string out;
    FILE* p = ::popen(("DISPLAY=" + display_ + " " + cmd + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    ::pclose(p);
    return out;
  }

 private:
  void StartWindowManager() {
    std::ofstream(dir_ / "openbox.xml")
        << "<?xml version=\"1.0\"?><openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
           "<keyboard></keyboard><mouse></mouse><focus><focusNew>yes</focusNew></focus></openbox_config>";
    openbox_ = Child({"openbox", "--config-file", (dir_ / "openbox.xml").string()}, {}, {"DISPLAY=" + display_},
                     dir_ / "openbox.out", dir_ / "openbox.err");
    ready_ = Eventually([&] { return Run("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"); }, 15s);
  }

  fs::path dir_;
  Child xvfb_, openbox_;
  std::string display_;
  bool ready_ = false;
};

// A titled top-level window of the test that counts the key presses it gets.
class TestWindow {
 public:
  TestWindow(const std::string& display, const std::string& title) {
    dpy_ = XOpenDisplay(display.c_str());
    if (dpy_ == nullptr) return;
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 300, 200, 0, 0, 0);
    XStoreName(dpy_, win_, title.c_str());
    XChangeProperty(dpy_, win_, XInternAtom(dpy_, "_NET_WM_NAME", False), XInternAtom(dpy_, "UTF8_STRING", False),
                    8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XSelectInput(dpy_, win_, KeyPressMask | KeyReleaseMask);
    XMapWindow(dpy_, win_);
    XFlush(dpy_);
    reader_ = std::thread([this] {
      while (!stop_) {
        while (XPending(dpy_) > 0) {
          XEvent ev;
          XNextEvent(dpy_, &ev);
          if (ev.type == KeyPress) {
            std::lock_guard l(mu_);
            presses_.push_back(KeysymOf(ev.xkey.keycode));
          }
        }
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  ~TestWindow() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  unsigned long Id() const { return win_; }
  // The keysyms of the key presses received, taken.
  std::vector<unsigned long> Take() {
    std::lock_guard l(mu_);
    return std::exchange(presses_, {});
  }
  // The window's _NET_WM_STATE atoms by name.
  std::vector<std::string> States() {
    std::vector<std::string> out;
    std::lock_guard l(mu_);
    Display* d = XOpenDisplay(DisplayString(dpy_));
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, win_, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                           &n, &after, &data) == Success && data != nullptr) {
      for (unsigned long i = 0; i < n; ++i) {
        char* name = XGetAtomName(d, reinterpret_cast<Atom*>(data)[i]);
        out.emplace_back(name);
        XFree(name);
      }
      XFree(data);
    }
    XCloseDisplay(d);
    return out;
  }

 private:
  unsigned long KeysymOf(unsigned kc) {
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(kc), 1, &per);
    const unsigned long s = syms != nullptr && per > 0 ? syms[0] : 0;
    if (syms != nullptr) XFree(syms);
    return s;
  }
  Display* dpy_ = nullptr;
  Window win_ = 0;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<unsigned long> presses_;
};

struct Frame {
  uint32_t tag = 0;
  std::string json;
};

// The main program's WebSocket endpoint as the agent sees it, over TLS with
// the staged pair: every binary message is decoded and kept; frames can be
// pushed to and connections closed on the agent.
class FakeCorvane {
 public:
  FakeCorvane(const fs::path& cert, const fs::path& key, uint16_t port) {
    app_.Get("/tessil/v1/corvane/ws", [this](platform::web::Ctx& c) {
      return c.UpgradeWebSocket(
          [this](std::shared_ptr<platform::web::WsConn> conn) {
            {
              std::lock_guard l(mu_);
              conns_.push_back(conn);
              ++connects_;
            }
            conn->Start({.onMessage =
                             [this](platform::web::WsMessage m) {
                               auto in = uniform::Decode(uniform::ByteView(
                                   reinterpret_cast<const uint8_t*>(m.data.data()), m.data.size()));
                               std::lock_guard l(mu_);
                               if (in.ok()) frames_.push_back({in->Tag, in->Data.AsString()});
                             },
                         .onClose = [](const std::string&) {}});
          },
          {});
    });
    auto bound = app_.Bind("127.0.0.1:" + std::to_string(port), platform::web::TlsFiles{cert.string(), key.string()});
    ok_ = bound.ok();
  }
  ~FakeCorvane() { (void)app_.ShutdownWithTimeout(1s); }
  bool Ok() const { return ok_; }
  int Connects() {
    std::lock_guard l(mu_);
    return connects_;
  }
  bool Connected() {
    std::lock_guard l(mu_);
    for (auto& c : conns_) {
      if (!c->Closed()) return true;
    }
    return false;
  }
  std::vector<Frame> Take() {
    std::lock_guard l(mu_);
    return std::exchange(frames_, {});
  }
  std::vector<Frame> Frames() {
    std::lock_guard l(mu_);
    return frames_;
  }
  void Clear() { (void)Take(); }
  // Sends bytes to every open agent connection.
  void Push(const std::string& bytes) {
    std::lock_guard l(mu_);
    for (auto& c : conns_) {
      if (!c->Closed()) (void)c->Send(platform::web::MakeWsPayload(bytes));
    }
  }
  void PushMVRState(int state) {
    corvane::protocol::model::DataChangeWarp msg;
    msg.Tag = 0x30032D;
    msg.Data = zel::json::Object{{"MVRState", state}};
    auto frame = uniform::Encode(msg);
    Push(std::string(frame->begin(), frame->end()));
  }
  void CloseAll(uint16_t code) {
    std::lock_guard l(mu_);
    for (auto& c : conns_) c->Close(code, "bye");
  }

 private:
  platform::web::App app_;
  bool ok_ = false;
  std::mutex mu_;
  std::vector<std::shared_ptr<platform::web::WsConn>> conns_;
  std::vector<Frame> frames_;
  int connects_ = 0;
};

inline const char* kScreenXml = R"(<?xml version="1.0" encoding="utf-8"?>
<Corvane version="1.0.0"><Device><Screens>
  <Screen Type="0" Index="0" ScreenId="1"><Layout X="0" Y="0" Width="3840" Height="1080"/>
    <SwitchSource Support="1"/><MVR><Resolution x="1920" y="0" w="1920" h="1080"/></MVR></Screen>
</Screens></Device></Corvane>
)";

// A staged installation: <dir>/mirelk with the shipped configuration (its
// main-program address pointed at `corvanePort`) and <dir>/corvane/config
// with a certificate pair (CN=localhost) and the screen file.
struct Stage {
  fs::path dir;
  uint16_t corvanePort = 0;
  uint16_t httpsPort = 0;
  std::string failure;

  Stage() {
    char tmpl[] = "/tmp/mirelk_run.XXXXXX";
    dir = ::mkdtemp(tmpl);
    corvanePort = FreeTcpPort();
    httpsPort = FreeTcpPort();
    fs::create_directories(dir / "mirelk");
    fs::create_directories(dir / "corvane/config/common");
    fs::copy(MIRELK_CONFIG_DIR, dir / "mirelk/config", fs::copy_options::recursive);
    fs::copy_file(MIRELK_BINARY, dir / "mirelk/mirelk");
    std::ofstream(dir / "corvane/config/screen.xml") << kScreenXml;
    if (!MakePair(dir / "corvane/config/common/server", "localhost")) failure = "openssl failed";
    std::string rt = Slurp(dir / "mirelk/config/runtime.toml");
    Replace(rt, "127.0.0.1:19998/", "127.0.0.1:" + std::to_string(corvanePort) + "/");
    std::ofstream(dir / "mirelk/config/runtime.toml") << rt;
  }
  ~Stage() { fs::remove_all(dir); }

  static bool MakePair(const fs::path& base, const std::string& cn) {
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + cn + " -keyout '" +
                            base.string() + ".key' -out '" + base.string() + ".crt' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
  static void Replace(std::string& s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
  }
  void EditRuntime(const std::string& from, const std::string& to) {
    std::string rt = Slurp(dir / "mirelk/config/runtime.toml");
    Replace(rt, from, to);
    std::ofstream(dir / "mirelk/config/runtime.toml") << rt;
  }
  fs::path Cert() const { return dir / "corvane/config/common/server.crt"; }
  fs::path Key() const { return dir / "corvane/config/common/server.key"; }
  fs::path Out() const { return dir / "mirelk.out"; }
  fs::path Err() const { return dir / "mirelk.err"; }
  std::string Log() const { return Slurp(Out()); }

  Child Start(const std::string& display, Stdout out = Stdout::File) const {
    std::vector<std::string> env = {display.empty() ? "DISPLAY" : "DISPLAY=" + display};
    return Child({(dir / "mirelk/mirelk").string(), "-port", std::to_string(httpsPort)}, dir / "mirelk", env, Out(),
                 Err(), out);
  }
};

}  // namespace mirelk_run
