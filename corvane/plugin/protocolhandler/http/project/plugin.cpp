#include "corvane/plugin/protocolhandler/http/project/plugin.h"

#include "corvane/plugin/protocolhandler/http/project/project/project.h"
#include <cstdio>

#include "zel/logger.h"

namespace corvane::protocolhandler::http::project {

void RegisterPlugin() {
  zel::Error err = zel::RegisterPlugin(
      {.ID = "go.corvane.protocolhandler.project", .version = "1.0.0", .components = {project::Component}});
  if (err) {
    if (auto logger = zel::GetDefaultLogger()) {
      logger->Fatal("registerPlugin error %s", err.Text());
    } else {
      std::printf("registerPlugin error %s\n", err.Text().c_str());
    }
  }
}

}  // namespace corvane::protocolhandler::http::project
