// The running corvane's routes that need no console: the version of the
// management service and the list of managed devices found so far.
#include "harness.h"

namespace corvane_run {
namespace {

TEST_F(CorvaneRun, VersionAndDeviceListAnswer) {
  // No managed device answers the search in the staged run, so none is known.
  const struct {
    const char* path;
    const char* want;
  } routes[] = {
      {"/version", R"({"code":0,"data":"V0.0.1__","message":"ok"})"},
      {"/Version/", R"({"code":0,"data":"V0.0.1__","message":"ok"})"},
      {"/device-list", R"({"code":0,"data":[],"message":"ok"})"},
      {"/device-list?clientType=2", R"({"code":0,"data":[],"message":"ok"})"},
  };
  for (const auto& route : routes) {
    for (const auto& url : {Http(route.path), Https(route.path)}) {
      SCOPED_TRACE(url);
      const HttpReply r = Get(url);
      ASSERT_EQ(r.error, "");
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.body, route.want);
    }
  }
}

}  // namespace
}  // namespace corvane_run
