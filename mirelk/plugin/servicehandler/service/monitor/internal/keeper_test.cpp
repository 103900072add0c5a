#include "mirelk/plugin/servicehandler/service/monitor/internal/keeper.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace mirelk::servicehandler::service::internal {
namespace {

// A desktop of titled windows that records what the keeper does.
class FakeDesktop : public platform::input::Session {
 public:
  std::map<std::string, platform::input::WindowId> open;
  std::vector<std::string> done;

  std::string NameOf(platform::input::WindowId w) const {
    for (const auto& [t, id] : open) {
      if (id == w) return t;
    }
    return "?";
  }
  platform::input::Size DesktopSize() override { return {}; }
  bool KeyDown(uint32_t) override { return false; }
  zel::Error RunKeyboard(std::function<void(const platform::input::KeyEvent&)>) override { return {}; }
  zel::Error RunMouse(std::function<void(const platform::input::MouseEvent&)>) override { return {}; }
  void Stop() override {}
  zel::Error SwallowAllKeys(bool) override { return {}; }
  zel::Error SwallowCombinations(const std::vector<std::vector<uint32_t>>&) override { return {}; }
  std::vector<platform::input::WindowId> FindWindows(const std::string& title) override {
    auto it = open.find(title);
    if (it == open.end()) return {};
    return {it->second};
  }
  zel::Error Activate(platform::input::WindowId w) override { return Note("front " + NameOf(w)); }
  zel::Error Maximize(platform::input::WindowId w) override { return Note("maximise " + NameOf(w)); }
  zel::Error Restore(platform::input::WindowId w) override { return Note("restore " + NameOf(w)); }
  zel::Error SetAbove(platform::input::WindowId w) override { return Note("above " + NameOf(w)); }
  zel::Error ClickAt(int32_t x, int32_t y) override {
    return Note("click " + std::to_string(x) + "," + std::to_string(y));
  }
  std::vector<std::string> Take() { return std::exchange(done, {}); }

 private:
  zel::Error Note(std::string s) {
    done.push_back(std::move(s));
    return {};
  }
};

using Steps = std::vector<std::string>;
const std::string kCal = "Digitizer Calibration Tool";

TEST(KeeperTest, ATitleBeforeTheCalibrationTool) {
  FakeDesktop desk;
  desk.open = {{"A", 1}, {kCal, 2}};
  Keeper keeper({"A", kCal}, {});
  keeper.TopService(desk);
  EXPECT_EQ(desk.Take(), (Steps{"front A", "restore A", "above A", "front " + kCal, "restore " + kCal,
                                "above " + kCal, "click 100,120"}));
  EXPECT_TRUE(keeper.TopMost());
  EXPECT_EQ(keeper.TopMostTitle(), kCal);
  // While both exist each pass ends at A.
  keeper.TopService(desk);
  keeper.TopService(desk);
  EXPECT_TRUE(desk.Take().empty());
}

TEST(KeeperTest, TheCalibrationToolFirstThenItCloses) {
  FakeDesktop desk;
  desk.open = {{"A", 1}, {"数字化器校准工具", 2}};
  Keeper keeper({"数字化器校准工具", "A"}, {"A"});
  keeper.TopService(desk);
  EXPECT_EQ(desk.Take(), (Steps{"front 数字化器校准工具", "restore 数字化器校准工具", "above 数字化器校准工具",
                                "click 100,120"}));
  desk.open.erase("数字化器校准工具");
  keeper.TopService(desk);
  EXPECT_FALSE(keeper.TopMost());
  // A is Special: maximised, and again each pass.
  EXPECT_EQ(desk.Take(), (Steps{"front A", "maximise A", "above A"}));
  keeper.TopService(desk);
  EXPECT_EQ(desk.Take(), (Steps{"front A", "maximise A", "above A"}));
}

TEST(KeeperTest, NoTitlesOrNoWindowsDoNothing) {
  FakeDesktop desk;
  desk.open = {{"A", 1}};
  Keeper none({}, {});
  none.TopService(desk);
  Keeper missing({"B"}, {});
  missing.TopService(desk);
  EXPECT_TRUE(desk.Take().empty());
}

}  // namespace
}  // namespace mirelk::servicehandler::service::internal
