#include "corvane/common/protocol/response/envelope.h"

#include <optional>

namespace corvane::protocol::response {

std::string FailedBody(const zel::Error& err) {
  // An empty optional writes null.
  return FailedBody(std::optional<EmptyData>(), err);
}

std::string FailedWithCodeBody(int64_t code, const zel::Error& err) {
  return zel::json::Marshal(Envelope<EmptyData>{code, EmptyData{}, err.Text()});
}

}  // namespace corvane::protocol::response
