#include "corvane/common/util/trace/trace.h"

#include <gtest/gtest.h>

namespace corvane::util::trace {
namespace {

struct Service {
  std::string Set(int64_t v, const std::string& name) {
    TraceParam end(v, name);
    last = end.Name();
    letters = detail::Letters(v, name);
    end(zel::Error());
    return last;
  }
  std::string last, letters;
};

TEST(TraceParam, NamesTheCallerAndLettersItsArguments) {
  Service s;
  EXPECT_EQ(s.Set(5, "x"), "Set");
  EXPECT_EQ(s.letters, ", a:5, b:x");
  EXPECT_EQ(detail::Letters(), "");
  struct Case {
    const char* pretty;
    const char* want;
  } cases[] = {
      {"void corvane::plugin::Service::Set(int64_t, const string&)", "Set"},
      {"int main()", "main"},
      {"std::vector<int> ns::Get<std::map<int, int> >(int)", "Get"},
      {"static void ns::A<T>::Run() [with T = int]", "Run"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::FunctionName(c.pretty), c.want) << c.pretty;
}

}  // namespace
}  // namespace corvane::util::trace
