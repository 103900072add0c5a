// The host system service: PowerShell commands and the data disks of the
// console PC.
//
//   zel::Inject<corvane::servicehandler::system::system::api::ISystemService> SystemService{
//       this, "servicehandler.system.system"};
//   zel::Result<std::string> out = SystemService->CallPowershell("Get-NetSwitchTeam");
//   zel::Result<zel::List<model::UDiskInfo>> disks = SystemService->GetUDisks();
#pragma once

#include <string>
#include <string_view>

#include "corvane/common/protocol/model/console.h"
#include "zel/list.h"
#include "zel/result.h"

namespace corvane::servicehandler::system::system::api {

constexpr std::string_view ComponentID = "go.corvane.servicehandler.system.system";
constexpr std::string_view ObjectName = "servicehandler.system.system";

class ISystemService {
 public:
  virtual ~ISystemService() = default;

  // Runs one PowerShell command line (the text is one argument of the
  // PowerShell program, never read by a shell) and waits for it. Success:
  // the combined standard output and standard error, decoded and trimmed.
  // Failure (no PowerShell installed, not started, non-zero exit): the error
  // text is the run error, ": \n" and the output; logged at error level; the
  // output is empty.
  virtual zel::Result<std::string> CallPowershell(const std::string& command) = 0;

  // The removable disks and the fixed disks other than the system disk, each
  // with its mount path followed by "/" (the path separator, as "D:\" has
  // its backslash) and its volume label. A failure answers
  // "getUDiskList query udisk info failed" followed directly by the cause,
  // with the records read so far.
  virtual zel::Result<zel::List<corvane::protocol::model::UDiskInfo>> GetUDisks() = 0;
};

}  // namespace corvane::servicehandler::system::system::api
