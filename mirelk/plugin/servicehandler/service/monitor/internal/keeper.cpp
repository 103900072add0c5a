#include "mirelk/plugin/servicehandler/service/monitor/internal/keeper.h"

#include <algorithm>

namespace mirelk::servicehandler::service::internal {

namespace {
bool Includes(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}
}  // namespace

void Keeper::TopService(platform::input::Session& session) {
  for (const std::string& title : titles_) {
    const auto windows = session.FindWindows(title);
    if (windows.empty()) {
      if (title == topMostTitle_) {
        topMost_ = false;
        topMostTitle_.clear();
      }
      continue;
    }
    if (topMost_) return;
    if (Includes(kCalibrationTitles, title)) {
      topMost_ = true;
      topMostTitle_ = title;
    }
    const platform::input::WindowId w = windows.front();
    (void)session.Activate(w);
    if (Includes(special_, title)) {
      (void)session.Maximize(w);
    } else {
      (void)session.Restore(w);
    }
    (void)session.SetAbove(w);
    if (title == topMostTitle_) (void)session.ClickAt(kCalibrationClickX, kCalibrationClickY);
  }
}

}  // namespace mirelk::servicehandler::service::internal
