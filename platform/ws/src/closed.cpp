#include "platform/ws/ws.h"

#include <cerrno>
#include <cstring>

#include "zel/format.h"

namespace platform::ws {

namespace {

bool ClosedCode(int code) {
  return (code >= 1000 && code <= 1003) || (code >= 1005 && code <= 1013) || code == 1015;
}

// Linux numbers of the Windows socket errors that mean a lost peer:
// WSAEACCES, WSAEWOULDBLOCK, WSAEDESTADDRREQ, WSAEMSGSIZE, WSAENETDOWN,
// WSAENETUNREACH, WSAENETRESET, WSAECONNABORTED, WSAECONNRESET, WSAESHUTDOWN,
// WSAETIMEDOUT, WSAEHOSTDOWN, WSAEHOSTUNREACH; WSASYSNOTREADY has no Linux
// counterpart, WSAEDISCON (graceful shutdown in progress) is EPIPE here.
bool LostPeerErrno(int e) {
  switch (e) {
    case EACCES: case EAGAIN: case EDESTADDRREQ: case EMSGSIZE: case ENETDOWN: case ENETUNREACH:
    case ENETRESET: case ECONNABORTED: case ECONNRESET: case ESHUTDOWN: case ETIMEDOUT: case EHOSTDOWN:
    case EHOSTUNREACH: case EPIPE:
      return true;
    default:
      return false;
  }
}

}  // namespace

Verdict Judge(const CloseInfo& error) {
  if (error.text.empty() && error.closeCode == 0 && error.sysErrno == 0) return {};
  if (error.closeCode != 0) {
    if (ClosedCode(error.closeCode)) return {true, ""};
    return {false, zel::Format("unknown: %v", error.text)};
  }
  for (const char* t : {"broken pipe", "reset by peer", "unexpected EOF", "use of closed network connection",
                        "i/o timeout", "contain forbidden trailer"}) {
    if (error.text.find(t) != std::string::npos) return {true, ""};
  }
  if (error.sysErrno != 0) {
    return {LostPeerErrno(error.sysErrno),
            zel::Format("windows syscall error: %v, %v", error.text, std::strerror(error.sysErrno))};
  }
  return {false, zel::Format("unknown: %v", error.text)};
}

}  // namespace platform::ws
