#include "corvane/common/protocol/model/media.h"

#include <gtest/gtest.h>

#include <vector>

#include "corvane/common/protocol/model/kvm.h"
#include "corvane/common/protocol/model/messages.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/testing/store_fixture.h"

namespace corvane::datacenter::manager::internal::userdata {
namespace {

namespace pm = corvane::protocol::model;
using MediaDaoTest = testing::StoreTest;

pm::MediaServerDetail Server(std::string ip, int64_t port, int64_t type, int64_t state,
                             std::string name = "") {
  pm::MediaServerDetail d;
  d.MediaBase.IP = std::move(ip);
  d.MediaBase.Port = port;
  d.MediaBase.Type = type;
  d.MediaBase.State = state;
  d.MediaBase.Name = std::move(name);
  d.Programs = zel::List<pm::MediaProgram>{pm::MediaProgram{1, "never stored", "", 0, 1}};
  return d;
}

pm::MediaServerQuery Query(int64_t state = 0, int64_t limit = 0, int64_t page = 0) {
  pm::MediaServerQuery q;
  q.MediaBase.State = state;
  q.Limit = limit;
  q.Page = page;
  return q;
}

pm::MediaProgram Program(int64_t id, std::string name) {
  return pm::MediaProgram{id, std::move(name), "", 0, 1};
}

class MediaServersTest : public MediaDaoTest {
 protected:
  int64_t Put(const pm::MediaServerDetail& d) {
    auto id = Set(tag::DataCenterMediaServers, d);
    EXPECT_TRUE(id.ok()) << id.error().Text();
    return *id->get<int64_t>();
  }
  std::vector<pm::MediaServerDetail> Servers(const pm::MediaServerQuery& q) {
    return Read<std::vector<pm::MediaServerDetail>>(tag::DataCenterMediaServers, {zel::Any(q)});
  }
  std::vector<int64_t> ProgramIDs(int64_t server) {
    pm::MediaServerQuery q;
    q.MediaBase.ServerID = server;
    std::vector<int64_t> out;
    for (const auto& s : Servers(q)) {
      for (const auto& p : s.Programs) out.push_back(p.ProgramID);
    }
    return out;
  }
};

TEST_F(MediaServersTest, NaturalKeyStateFilterAndPaging) {
  int64_t a = Put(Server("10.0.0.1", 80, 1, pm::Online, "a"));
  EXPECT_EQ(Put(Server("10.0.0.1", 80, 1, pm::Offline, "a2")), a) << "same ip, port and type";
  int64_t b = Put(Server("10.0.0.1", 80, 2, pm::Online, "b"));
  EXPECT_NE(a, b);
  for (int i = 0; i < 25; ++i) Put(Server("10.0.1." + std::to_string(i), 80, 1, pm::Online));

  auto offline = Servers(Query(pm::OfflineState));
  ASSERT_EQ(offline.size(), 1u);
  EXPECT_EQ(offline[0].MediaBase.Name, "a2");
  EXPECT_TRUE(offline[0].Programs.empty()) << "a server write never stores programs";
  EXPECT_EQ(Servers(Query(pm::OnlineState)).size(), 26u);
  EXPECT_EQ(Servers(Query(3)).size(), 27u);

  auto page3 = Servers(Query(0, 10, 3));
  ASSERT_EQ(page3.size(), 7u);
  EXPECT_EQ(page3[0].MediaBase.ServerID, 21);
  EXPECT_EQ(Servers(Query(0, 10, 0)).front().MediaBase.ServerID, 1);
  EXPECT_EQ(Servers(Query(0, 10, 0)).size(), 10u);
}

TEST_F(MediaServersTest, ProgramsUpsertByProgramIDAndDelete) {
  int64_t s3 = Put(Server("10.0.0.3", 80, 1, pm::Online));
  int64_t s4 = Put(Server("10.0.0.4", 80, 1, pm::Online));
  ASSERT_TRUE(Set(tag::DataCenterMediaPrograms,
                  std::vector<pm::MediaProgram>{Program(2, "two"), Program(5, "five")},
                  {zel::Any(s3)})
                  .ok());
  ASSERT_TRUE(Set(tag::DataCenterMediaPrograms, std::vector<pm::MediaProgram>{Program(9, "nine")},
                  {zel::Any(s4)})
                  .ok());
  ASSERT_TRUE(Set(tag::DataCenterMediaPrograms,
                  std::vector<pm::MediaProgram>{Program(1, "one"), Program(2, "TWO")},
                  {zel::Any(s3)})
                  .ok());
  EXPECT_EQ(ProgramIDs(s3), (std::vector<int64_t>{2, 5, 1}));
  pm::MediaServerQuery q;
  q.MediaBase.ServerID = s3;
  EXPECT_EQ(Servers(q)[0].Programs[0].ProgramName, "TWO");

  pm::DeleteProgram some{s3, zel::List<int64_t>{5}};
  ASSERT_FALSE(Delete(tag::DataCenterMediaPrograms, {zel::Any(some)}));
  EXPECT_EQ(ProgramIDs(s3), (std::vector<int64_t>{2, 1}));
  ASSERT_FALSE(Delete(tag::DataCenterMediaPrograms, {zel::Any(pm::DeleteProgram{s3, {}})}));
  EXPECT_TRUE(ProgramIDs(s3).empty());
  EXPECT_EQ(ProgramIDs(s4), std::vector<int64_t>{9});

  EXPECT_TRUE(Set(tag::DataCenterMediaPrograms, std::vector<pm::MediaProgram>{}, {zel::Any(s3)})
                  .error()
                  .Is(pellum::sql::orm::ErrEmptySlice));
  EXPECT_EQ(Set(tag::DataCenterMediaPrograms, std::vector<pm::MediaProgram>{}).error().Text(),
            "setMediaPrograms missing key");
  EXPECT_EQ(Set(tag::DataCenterMediaPrograms, std::vector<pm::MediaProgram>{},
                {zel::Any(std::string("p"))})
                .error()
                .Text(),
            "p parse to port int failed ");
}

TEST_F(MediaServersTest, DeletingServersTakesTheirPrograms) {
  int64_t s1 = Put(Server("10.0.0.1", 80, 1, pm::Online));
  int64_t s2 = Put(Server("10.0.0.2", 80, 1, pm::Online));
  int64_t s3 = Put(Server("10.0.0.3", 80, 1, pm::Online));
  for (int64_t s : {s1, s2, s3}) {
    ASSERT_TRUE(Set(tag::DataCenterMediaPrograms, std::vector<pm::MediaProgram>{Program(1, "p")},
                    {zel::Any(s)})
                    .ok());
  }
  ASSERT_FALSE(Delete(tag::DataCenterMediaServers, {zel::Any(std::vector<int64_t>{s1, s3})}));
  auto left = Servers(Query());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].MediaBase.ServerID, s2);
  EXPECT_EQ(Rows("t_media_program"), 1);
  EXPECT_FALSE(Delete(tag::DataCenterMediaServers, {zel::Any(std::vector<int64_t>{})}));
  EXPECT_EQ(Delete(tag::DataCenterMediaServers, {zel::Any(std::string("x"))}).Text(),
            "x assert to []int failed ");
  EXPECT_EQ(Delete(tag::DataCenterMediaServers).Text(), "delete media failed . parameter error");
}

TEST_F(MediaServersTest, DeletingServersIsAllOrNothing) {
  int64_t s1 = Put(Server("10.0.0.1", 80, 1, pm::Online));
  int64_t s2 = Put(Server("10.0.0.2", 80, 1, pm::Online));
  // The programs table cannot be written: the second server's delete fails.
  ASSERT_TRUE(DB()->Exec("CREATE TRIGGER no_delete BEFORE DELETE ON t_media WHEN old.id = " +
                         std::to_string(s2) + " BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  EXPECT_EQ(Delete(tag::DataCenterMediaServers, {zel::Any(std::vector<int64_t>{s1, s2})}).Text(),
            "refused");
  EXPECT_EQ(Servers(Query()).size(), 2u) << "the first delete was rolled back";
}

pm::KVMPreset Preset(std::string name, int64_t active, std::vector<pm::KVMScreen> screens) {
  pm::KVMPreset p;
  p.Active = active;
  p.KVMPresetInfo.Name = std::move(name);
  p.KVMPresetInfo.MediaScreens = zel::List<pm::KVMScreen>(std::move(screens));
  return p;
}

TEST_F(MediaDaoTest, KVMPresetsWithTheirScreens) {
  auto stored =
      Set(tag::DataCenterKVMPresets,
          Preset("p1", 1, {pm::KVMScreen{0, 0, 1, 1920, 1080}, pm::KVMScreen{0, 0, 2, 1280, 720}}));
  ASSERT_TRUE(stored.ok()) << stored.error().Text();
  pm::KVMPreset p1 = *stored->get<pm::KVMPreset>();
  EXPECT_GT(p1.ID, 0);
  ASSERT_EQ(p1.KVMPresetInfo.MediaScreens.size(), 2u);
  for (const auto& s : p1.KVMPresetInfo.MediaScreens) {
    EXPECT_GT(s.ID, 0);
    EXPECT_EQ(s.PresetID, p1.ID);
  }
  // A stored screen listed by another preset is only moved to it.
  pm::KVMScreen moved = p1.KVMPresetInfo.MediaScreens[1];
  moved.ScreenWidth = 1;
  auto p2 = *Set(tag::DataCenterKVMPresets, Preset("p2", 2, {moved}))->get<pm::KVMPreset>();

  auto all = Read<std::vector<pm::KVMPreset>>(tag::DataCenterKVMPresets);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].KVMPresetInfo.MediaScreens.size(), 1u);
  ASSERT_EQ(all[1].KVMPresetInfo.MediaScreens.size(), 1u);
  EXPECT_EQ(all[1].KVMPresetInfo.MediaScreens[0].ScreenWidth, 1280) << "other columns kept";

  // Storing a stored preset replaces its screens with the ones sent.
  pm::KVMPreset edited = all[0];
  edited.KVMPresetInfo.MediaScreens =
      zel::List<pm::KVMScreen>(std::vector<pm::KVMScreen>{pm::KVMScreen{0, 0, 5, 800, 600}});
  ASSERT_TRUE(Set(tag::DataCenterKVMPresets, edited).ok());
  all = Read<std::vector<pm::KVMPreset>>(tag::DataCenterKVMPresets);
  ASSERT_EQ(all[0].KVMPresetInfo.MediaScreens.size(), 1u);
  EXPECT_EQ(all[0].KVMPresetInfo.MediaScreens[0].ScreenIndex, 5);
  EXPECT_EQ(all[1].KVMPresetInfo.MediaScreens.size(), 1u);

  pm::KVMPresetQuery none{zel::List<int64_t>::Empty(), 0};
  EXPECT_TRUE(
      Read<std::vector<pm::KVMPreset>>(tag::DataCenterKVMPresets, {zel::Any(none)}).empty());
  pm::KVMPresetQuery active{zel::List<int64_t>(), 1};
  auto actives = Read<std::vector<pm::KVMPreset>>(tag::DataCenterKVMPresets, {zel::Any(active)});
  ASSERT_EQ(actives.size(), 1u);
  EXPECT_EQ(actives[0].ID, p1.ID);

  // Screens are deleted by preset id.
  ASSERT_FALSE(Delete(tag::DataCenterKVMScreens, {zel::Any(std::vector<int64_t>{p2.ID})}));
  EXPECT_EQ(Rows("t_kvm_screen"), 1);
  ASSERT_FALSE(Delete(tag::DataCenterKVMPresets, {zel::Any(std::vector<int64_t>{p1.ID, p2.ID})}));
  EXPECT_EQ(Rows("t_kvm_preset"), 0);
  EXPECT_EQ(Rows("t_kvm_screen"), 0);

  auto screen = Set(tag::DataCenterKVMScreens, pm::KVMScreen{0, 7, 1, 2, 3});
  ASSERT_TRUE(screen.ok());
  EXPECT_GT(screen->get<pm::KVMScreen>()->ID, 0);
  EXPECT_EQ(Delete(tag::DataCenterKVMPresets).Text(), "delete kvm preset failed . parameter error");
  EXPECT_EQ(Delete(tag::DataCenterKVMScreens).Text(), "delete kvm preset failed .parameter error");
  EXPECT_EQ(Get(tag::DataCenterKVMPresets, {zel::Any(int64_t{1})}).error().Text(),
            "1 parse to KVMPresetQuery failed ");
}

// A list of presets is written in one transaction: a row that cannot be
// written leaves every preset as it was.
TEST_F(MediaDaoTest, KVMPresetListIsAllOrNothing) {
  auto p1 = *Set(tag::DataCenterKVMPresets, Preset("p1", 1, {pm::KVMScreen{0, 0, 1, 1920, 1080}}))->get<pm::KVMPreset>();
  auto p2 = *Set(tag::DataCenterKVMPresets, Preset("p2", 2, {pm::KVMScreen{0, 0, 1, 1280, 720}}))->get<pm::KVMPreset>();
  pm::KVMPreset off = p1, on = p2;
  off.Active = 2;
  on.Active = 1;
  on.KVMPresetInfo.Name = "p2 edited";
  ASSERT_TRUE(DB()->Exec("CREATE TRIGGER no_update BEFORE UPDATE ON t_kvm_preset WHEN old.id = " +
                         std::to_string(p2.ID) + " BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  EXPECT_EQ(Set(tag::DataCenterKVMPresets, std::vector<pm::KVMPreset>{off, on}).error().Text(), "refused");
  auto all = Read<std::vector<pm::KVMPreset>>(tag::DataCenterKVMPresets);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Active, 1) << "the first write was rolled back";
  EXPECT_EQ(all[0].KVMPresetInfo.MediaScreens.size(), 1u);
  EXPECT_EQ(all[1].KVMPresetInfo.Name, "p2");

  ASSERT_TRUE(DB()->Exec("DROP TRIGGER no_update").ok());
  auto stored = Set(tag::DataCenterKVMPresets, std::vector<pm::KVMPreset>{off, on});
  ASSERT_TRUE(stored.ok()) << stored.error().Text();
  const auto* list = stored->get<std::vector<pm::KVMPreset>>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].KVMPresetInfo.Name, "p2 edited");
  EXPECT_EQ((*list)[1].KVMPresetInfo.MediaScreens[0].PresetID, p2.ID);
  all = Read<std::vector<pm::KVMPreset>>(tag::DataCenterKVMPresets);
  EXPECT_EQ(all[0].Active, 2);
  EXPECT_EQ(all[1].Active, 1);
  EXPECT_EQ(Rows("t_kvm_screen"), 2);
}

}  // namespace
}  // namespace corvane::datacenter::manager::internal::userdata
