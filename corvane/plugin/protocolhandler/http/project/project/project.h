// The project routes below "/tessil/v1/corvane/project/": POST, PUT and
// DELETE on the group path (create, edit, delete projects: 1084-1086), POST
// "import" (1087), PUT "export" (1088), DELETE "export" (1089) and GET
// "progress" (1090), each answered with the project service's reply data.
#pragma once

#include "zel/plugin.h"

namespace corvane::protocolhandler::http::project::project {

// "go.corvane.protocolhandler.http.project.project" 1.0.0; a new object per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::protocolhandler::http::project::project
