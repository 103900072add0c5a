// The log-export routes: PUT "/tessil/v1/corvane/logexport" (the managed
// devices' logs, 1055) and, below "/tessil/v1/corvane/software-log", PUT on
// the group path (the program's own logs, 1056), GET "progress" (1057) and
// PUT "enable" (the disk-list push, 1064).
#pragma once

#include "zel/plugin.h"

namespace corvane::protocolhandler::http::logexport::logexport {

// "go.corvane.protocolhandler.http.logexport.logexport" 1.0.0; a new object per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::protocolhandler::http::logexport::logexport
