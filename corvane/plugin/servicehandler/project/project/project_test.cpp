#include "corvane/plugin/servicehandler/project/project/project.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corvane/plugin/datacenter/manager/datacenter.h"
#include "corvane/plugin/testing/fakes.h"

namespace corvane::servicehandler::project::project {
namespace {

namespace model = corvane::protocol::model;
namespace dcm = corvane::datacenter::manager;

class NoStore final : public dcm::internal::IStore {
 public:
  zel::Result<zel::Any> Get(dcm::tag::DataTag, const corvane::datacenter::api::Keys&) override {
    return zel::Error("no store");
  }
  zel::Result<zel::Any> Set(dcm::tag::DataTag, zel::Any, const corvane::datacenter::api::Keys&) override {
    return zel::Error("no store");
  }
  zel::Error Delete(dcm::tag::DataTag, const corvane::datacenter::api::Keys&) override { return {}; }
};

model::Device Dev(std::string sn, std::string ip, std::string project) {
  model::Device d;
  d.SN = std::move(sn);
  d.IP = std::move(ip);
  d.ProjectInfo.ProjectID = std::move(project);
  return d;
}

std::vector<std::string> SNs(const std::vector<model::Device>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.SN);
  return out;
}

// The grouping over the data center's real memory store (tag 5001).
TEST(ProjectTest, GroupsDevicesByProject) {
  dcm::DataCenterImpl dc(std::make_unique<NoStore>(), std::make_unique<NoStore>(),
                         [](dcm::tag::DataTag, corvane::datacenter::api::DataCenterChangeMsg) {});
  Manager project;
  project.DataCenter.Set(&dc);
  auto logger = std::make_shared<corvane::testing::LineLogger>();
  project.SetLogger(logger);

  EXPECT_EQ(project.GetProjectDeviceListBySN("").error().Text(), "sn is empty");
  auto unknown = project.GetProjectDeviceListBySN("SN9");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(logger->Count("getDeviceBySN failed: "), 1u);

  for (const auto& d : {Dev("SN1", "10.0.0.9", "P"), Dev("SN2", "10.0.0.10", "P"),
                        Dev("SN3", "10.0.0.2", "Q"), Dev("SN4", "10.0.0.1", ""),
                        Dev("SN5", "10.0.0.3", "P")}) {
    ASSERT_TRUE(dc.SetData(5001, d, {zel::Any(d.SN)}).ok());
  }
  struct Case {
    std::string sn;
    std::vector<std::string> want;
  };
  for (const Case& c : {Case{"SN1", {"SN2", "SN5", "SN1"}},  // address text order
                        Case{"SN3", {"SN3"}}, Case{"SN4", {"SN4"}}}) {
    auto got = project.GetProjectDeviceListBySN(c.sn);
    ASSERT_TRUE(got.ok()) << c.sn << ": " << got.error().Text();
    EXPECT_EQ(SNs(*got), c.want) << c.sn;
  }
}

}  // namespace
}  // namespace corvane::servicehandler::project::project
