// The top-level windows of a desktop session, for a process that is not part
// of the session (the daemon): the display is opened by its name with the
// session's own X cookie, read from the session's cookie file and handed to
// the connection. The process's environment (DISPLAY, XAUTHORITY) is
// neither read nor changed, and a display that goes away answers errors
// instead of ending the process.
//
//   auto desktop = platform::input::OpenDesktop({.display = ":0",
//                                                .xauthority = "/run/user/1000/gdm/Xauthority"});
//   auto found = (*desktop)->FindWindows("Digitizer Calibration Tool");
//   if (!found.empty()) (void)(*desktop)->Activate(found.front());
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "zel/result.h"

namespace platform::input {

struct DesktopAccess {
  std::string display;     // ":0", "host:1.0"
  std::string xauthority;  // the session's cookie file; empty: none (no cookie is sent)
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The windows the window manager lists (EWMH _NET_CLIENT_LIST) whose title
  // (_NET_WM_NAME, else WM_NAME) is `title`, in its order.
  virtual std::vector<WindowId> FindWindows(const std::string& title) = 0;
  // Maps and raises `w` and asks the window manager to activate it.
  virtual zel::Error Activate(WindowId w) = 0;
};

// Errors: "cannot open display <name>: <why>"; "cannot read <file>: <why>".
zel::Result<std::unique_ptr<Desktop>> OpenDesktop(const DesktopAccess& access);

}  // namespace platform::input
