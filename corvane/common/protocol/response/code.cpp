#include "corvane/common/protocol/response/code.h"

namespace corvane::protocol::response {

std::string_view String(CODE code) {
  switch (code) {
    case SUCCESS:
      return "ok";
    case FAILED:
      return "failed";
  }
  return "";
}

}  // namespace corvane::protocol::response
