// The runtime's redirector (object "redirect"): points the process's
// standard error or standard output at an open file.
//
//   auto r = zel::FindObjectAs<zel::IRedirector>("redirect");
//   int fd = ::open(path, O_RDWR | O_APPEND | O_CREAT, 0777);
//   zel::Error err = (*r)->RedirectStderr(fd);
//
// The descriptor stays the caller's: the redirector duplicates it onto
// descriptor 2 (or 1), so the caller may close it afterwards.
#pragma once

#include <string_view>

#include "zel/result.h"

namespace zel {

inline constexpr std::string_view kRedirectorName = "redirect";

class IRedirector {
 public:
  virtual ~IRedirector() = default;
  virtual Error RedirectStderr(int fd) = 0;
  virtual Error RedirectStdoutput(int fd) = 0;
};

}  // namespace zel
