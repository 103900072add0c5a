#include "corvane/plugin/datacenter/manager/datacenter.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::datacenter::manager {
namespace {

// Records which calls reached it.
class FakeStore final : public internal::IStore {
 public:
  explicit FakeStore(std::vector<std::string>* calls, std::string name)
      : calls_(calls), name_(std::move(name)) {}
  zel::Result<zel::Any> Get(tag::DataTag t, const api::Keys&) override {
    calls_->push_back(name_ + " get " + std::to_string(t));
    return zel::Any(name_);
  }
  zel::Result<zel::Any> Set(tag::DataTag t, zel::Any, const api::Keys&) override {
    calls_->push_back(name_ + " set " + std::to_string(t));
    return {};
  }
  zel::Error Delete(tag::DataTag t, const api::Keys&) override {
    calls_->push_back(name_ + " delete " + std::to_string(t));
    return {};
  }

 private:
  std::vector<std::string>* calls_;
  std::string name_;
};

TEST(DataCenterTest, RoutesByRange) {
  std::vector<std::string> calls;
  std::vector<tag::DataTag> events;
  DataCenterImpl dc(std::make_unique<FakeStore>(&calls, "user"),
                    std::make_unique<FakeStore>(&calls, "config"),
                    [&](tag::DataTag t, api::DataCenterChangeMsg) { events.push_back(t); });

  EXPECT_EQ(dc.GetData(4999).error().Text(), "dataTag DataTag(4999) is not exist");
  ASSERT_FALSE(dc.SetData(9999, int64_t{1}).error());
  EXPECT_EQ(*zel::AnyCast<int64_t>(*dc.GetData(9999)), 1);
  EXPECT_EQ(events, std::vector<tag::DataTag>{9999});

  EXPECT_EQ(*zel::AnyCast<std::string>(*dc.GetData(10000)), "user");
  ASSERT_FALSE(dc.SetData(19999, 1).error());
  ASSERT_FALSE(dc.DeleteData(10012));
  EXPECT_EQ(*zel::AnyCast<std::string>(*dc.GetData(20001)), "config");
  ASSERT_FALSE(dc.SetData(29999, 1).error());
  ASSERT_FALSE(dc.DeleteData(20001));  // logged as not supported, never reaches the store
  EXPECT_EQ(calls,
            (std::vector<std::string>{"user get 10000", "user set 19999", "user delete 10012",
                                      "config get 20001", "config set 29999"}));

  for (tag::DataTag t : {30000u, 30001u, 0xFFFFFFFFu}) {
    const std::string want = "invalid dataTag : " + tag::String(t);
    EXPECT_EQ(dc.GetData(t).error().Text(), want);
    EXPECT_EQ(dc.SetData(t, 1).error().Text(), want);
    EXPECT_EQ(dc.DeleteData(t).Text(), want);
  }
  EXPECT_EQ(calls.size(), 5u);
}

TEST(DataCenterTest, AnswersNoCommandOrEvent) {
  std::vector<std::string> calls;
  DataCenterImpl dc(std::make_unique<FakeStore>(&calls, "user"),
                    std::make_unique<FakeStore>(&calls, "config"));
  auto cmd = zel::AllocMessage(zel::kMessageTypeCommand, 1014);
  EXPECT_EQ(dc.HandleMessage(*cmd).error().Text(), "commandMessage code is not defined");
  auto ev = zel::AllocMessage(zel::kMessageTypeEvent, 10012);
  EXPECT_EQ(dc.HandleMessage(*ev).error().Text(), "message type is not defined");
  auto run = zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemRun);
  EXPECT_TRUE(dc.HandleMessage(*run).ok());
}

}  // namespace
}  // namespace corvane::datacenter::manager
