#include "corvane/plugin/servicehandler/devicediscovery/internal/registry.h"

#include <gtest/gtest.h>

namespace corvane::servicehandler::devicediscovery::internal {
namespace {

namespace model = corvane::protocol::model;

// The shipped runtime.toml's table: type 0 shows 4097 and 4098, type 2 shows 4097.
ClientTypes Table() { return {{0, {{4097}, {4098}}}, {2, {{4097}}}}; }

model::Device Dev(const std::string& ip, int64_t model) {
  model::Device d;
  d.IP = ip;
  d.SN = "SN" + ip;
  d.ModelID = model;
  return d;
}

TEST(Registry, ClientTypesOfAModel) {
  EXPECT_EQ(ClientTypesOf(4097, Table()), (std::vector<int64_t>{0, 2}));
  EXPECT_EQ(ClientTypesOf(4098, Table()), (std::vector<int64_t>{0}));
  EXPECT_TRUE(ClientTypesOf(28944, Table()).empty());
  EXPECT_EQ(ClientTypesOf(1, {{5, {{1}, {1}}}}), (std::vector<int64_t>{5, 5}));  // once per entry
}

TEST(Registry, ListFiltersAndSortsByAddressText) {
  std::vector<model::Device> all = {Dev("127.0.0.9", 4097), Dev("127.0.0.11", 28944), Dev("127.0.0.10", 4098)};
  struct Case {
    std::vector<int64_t> wanted;
    std::vector<std::string> ips;
  } cases[] = {
      {{}, {"127.0.0.10", "127.0.0.11", "127.0.0.9"}},
      {{0}, {"127.0.0.10", "127.0.0.9"}},
      {{2}, {"127.0.0.9"}},
      {{7}, {}},
  };
  for (const auto& tc : cases) {
    auto got = ListDevices(all, tc.wanted, Table());
    std::vector<std::string> ips;
    for (const auto& d : got) ips.push_back(d.IP);
    EXPECT_EQ(ips, tc.ips) << tc.wanted.size();
  }
}

}  // namespace
}  // namespace corvane::servicehandler::devicediscovery::internal
