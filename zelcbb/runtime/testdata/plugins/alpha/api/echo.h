// The echo component of the runtime's test plugin "alpha".
#pragma once

#include <string>
#include <string_view>

namespace zeltest::alpha::echo::api {

constexpr std::string_view ComponentID = "go.zeltest.alpha.echo";
constexpr std::string_view ObjectName = "alpha.echo";

// Commands it handles.
constexpr uint32_t kCommandEcho = 100;   // data std::string -> reply "echo:" + data
constexpr uint32_t kCommandFail = 101;   // reply 500, error "failure requested"
constexpr uint32_t kCommandThrow = 102;  // the handler throws "thrown in handler"
// Events it handles.
constexpr uint32_t kEventNumber = 200;  // data int, noted as "alpha.echo got N"
constexpr uint32_t kEventRefuse = 201;  // answers the error "receiver refuses"

class IEcho {
 public:
  virtual ~IEcho() = default;
  virtual std::string Echo(const std::string& text) = 0;
};

}  // namespace zeltest::alpha::echo::api
