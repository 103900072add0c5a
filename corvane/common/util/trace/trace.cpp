#include "corvane/common/util/trace/trace.h"

#include "zel/format.h"
#include "zel/logger.h"

namespace corvane::util::trace::detail {

std::string FunctionName(std::string_view pretty) {
  // Cut the parameter list: the '(' that closes the name at template depth 0.
  int depth = 0;
  size_t end = pretty.size();
  for (size_t i = 0; i < pretty.size(); ++i) {
    char c = pretty[i];
    if (c == '<') ++depth;
    if (c == '>') --depth;
    if (c == '(' && depth == 0) {
      end = i;
      break;
    }
  }
  std::string_view head = pretty.substr(0, end);
  // Drop template arguments of the function itself ("name<int>").
  if (!head.empty() && head.back() == '>') {
    int d = 0;
    for (size_t i = head.size(); i-- > 0;) {
      if (head[i] == '>') ++d;
      if (head[i] == '<' && --d == 0) {
        head = head.substr(0, i);
        break;
      }
    }
  }
  size_t cut = head.rfind("::");
  if (cut != std::string_view::npos) head = head.substr(cut + 2);
  size_t space = head.rfind(' ');
  if (space != std::string_view::npos) head = head.substr(space + 1);
  return std::string(head);
}

void LogStart(const std::string& name, const std::string& args) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  zel::DefaultLogger().Debug("TraceParam %s start now:%v%s", name, static_cast<int64_t>(ms), args);
}

void LogEnd(const std::string& name, std::chrono::steady_clock::duration cost,
            const std::string& results) {
  zel::DefaultLogger().Info("TraceParam %s end cost:%v%s", name,
                            std::chrono::duration_cast<std::chrono::nanoseconds>(cost), results);
}

}  // namespace corvane::util::trace::detail
