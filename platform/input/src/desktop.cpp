// The desktop's windows over XCB, whose connections carry their own
// authorization (Xlib's is one setting for the whole process, taken from the
// environment) and never end the process when the server goes away.
#include "platform/input/desktop.h"

#include <X11/Xauth.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "zel/format.h"

namespace platform::input {
namespace {

struct Cookie {
  std::string name, data;
};

std::string Field(unsigned short length, const char* data) { return std::string(data, length); }

// The cookie of display number `number` on this host in the cookie file:
// an entry for this host's local connections first, else a wildcard entry.
zel::Result<std::optional<Cookie>> CookieOf(const std::string& file, int number) {
  std::FILE* f = std::fopen(file.c_str(), "rbe");
  if (f == nullptr) return zel::Errorf("cannot read %s: %s", file, std::strerror(errno));
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const std::string want = std::to_string(number);
  std::optional<Cookie> local, wild;
  while (Xauth* a = XauReadAuth(f)) {
    const std::string entryNumber = Field(a->number_length, a->number);
    if (entryNumber.empty() || entryNumber == want) {
      Cookie c{Field(a->name_length, a->name), Field(a->data_length, a->data)};
      if (a->family == FamilyLocal && Field(a->address_length, a->address) == host && !local) local = c;
      if (a->family == FamilyWild && !wild) wild = c;
    }
    XauDisposeAuth(a);
  }
  std::fclose(f);
  return local ? local : wild;
}

class XcbDesktop final : public Desktop {
 public:
  XcbDesktop(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {}
  ~XcbDesktop() override { xcb_disconnect(c_); }

  std::vector<WindowId> FindWindows(const std::string& title) override {
    std::vector<WindowId> found;
    const auto list = Property(root_, Intern("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 4096);
    if (!list || list->format != 32) return found;
    const auto* windows = reinterpret_cast<const xcb_window_t*>(list->value.data());
    for (size_t i = 0; i < list->value.size() / sizeof(xcb_window_t); ++i) {
      if (TitleOf(windows[i]) == title) found.push_back(windows[i]);
    }
    return found;
  }

  zel::Error Activate(WindowId id) override {
    const auto w = static_cast<xcb_window_t>(id);
    xcb_map_window(c_, w);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = Intern("_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = 1;  // from an application
    ev.data.data32[1] = XCB_CURRENT_TIME;
    const auto sent = xcb_send_event_checked(
        c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&ev));
    if (xcb_generic_error_t* e = xcb_request_check(c_, sent)) {
      const int code = e->error_code;
      std::free(e);
      return zel::Errorf("activate window 0x%x: X error %d", w, code);
    }
    if (xcb_connection_has_error(c_)) return zel::Errorf("activate window 0x%x: the display went away", w);
    return {};
  }

 private:
  struct Value {
    uint8_t format = 0;
    std::string value;
  };

  xcb_atom_t Intern(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r != nullptr ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return atom;
  }

  std::optional<Value> Property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint32_t longs) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, property, type, 0, longs), nullptr);
    if (r == nullptr) return std::nullopt;
    std::optional<Value> out;
    if (r->type != XCB_ATOM_NONE) {
      out = Value{r->format, std::string(static_cast<const char*>(xcb_get_property_value(r)),
                                         static_cast<size_t>(xcb_get_property_value_length(r)))};
    }
    std::free(r);
    return out;
  }

  std::string TitleOf(xcb_window_t w) {
    auto name = Property(w, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"), 1024);
    if (name && name->format == 8 && !name->value.empty()) return name->value;
    name = Property(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 1024);
    return name && name->format == 8 ? name->value : "";
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
};

}  // namespace

zel::Result<std::unique_ptr<Desktop>> OpenDesktop(const DesktopAccess& access) {
  char* host = nullptr;
  int number = 0, screen = 0;
  if (access.display.empty() || !xcb_parse_display(access.display.c_str(), &host, &number, &screen)) {
    return zel::Errorf("cannot open display %s: not a display name", access.display);
  }
  std::free(host);
  std::optional<Cookie> cookie;
  if (!access.xauthority.empty()) {
    auto found = CookieOf(access.xauthority, number);
    if (!found.ok()) return found.error();
    cookie = *found;
  }
  // Without a cookie of the session, none: never the daemon's own.
  xcb_auth_info_t auth{};
  if (cookie) {
    auth.namelen = static_cast<int>(cookie->name.size());
    auth.name = cookie->name.data();
    auth.datalen = static_cast<int>(cookie->data.size());
    auth.data = cookie->data.data();
  }
  xcb_connection_t* c = xcb_connect_to_display_with_auth_info(access.display.c_str(), &auth, &screen);
  if (const int err = xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return zel::Errorf("cannot open display %s: %s", access.display,
                       err == XCB_CONN_CLOSED_PARSE_ERR ? "not a display name" : "connection refused or closed");
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) {
    xcb_disconnect(c);
    return zel::Errorf("cannot open display %s: no screen %d", access.display, screen);
  }
  return std::unique_ptr<Desktop>(std::make_unique<XcbDesktop>(c, it.data->root));
}

}  // namespace platform::input
