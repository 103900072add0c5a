// Mixed: what the service knows of the selected managed device: its last
// reported state (replaced whole; readers keep the record they fetched), its
// active screen, and whether the device keys select devices or act as screen
// keys.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "corvane/common/protocol/key/key.h"
#include "corvane/common/protocol/model/panel.h"
#include "zel/logger.h"
#include "zel/result.h"

namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common {

namespace model = corvane::protocol::model;

inline constexpr int64_t DeviceRegion = 1;
inline constexpr int64_t ScreenRegion = 2;

class IMixed {
 public:
  virtual ~IMixed() = default;
  virtual model::ActivatedScreenInfo GetActiveScreenInfo() const = 0;
  // The current record; an empty one before the first data change.
  virtual std::shared_ptr<const model::TrellumDataChange> GetCurrentDeviceData() const = 0;
  virtual zel::Result<std::string> GetCurrentDeviceSN() const = 0;
  virtual int64_t GetDeviceRegionState() const = 0;
  virtual zel::Result<model::Func> GetFuncInfo(corvane::protocol::key::Action action) const = 0;
  virtual zel::Result<model::Screen> GetScreenByID(int64_t id) const = 0;
  virtual void SetCurrentDeviceData(model::TrellumDataChange data) = 0;
  virtual void UpdateActiveScreenInfo() = 0;
  virtual int64_t UpdateDeviceRegionState(int64_t deviceCount) = 0;
};

class Mixed final : public IMixed {
 public:
  explicit Mixed(zel::LoggerPtr logger) : logger_(std::move(logger)) {}

  model::ActivatedScreenInfo GetActiveScreenInfo() const override;
  std::shared_ptr<const model::TrellumDataChange> GetCurrentDeviceData() const override;
  zel::Result<std::string> GetCurrentDeviceSN() const override;
  int64_t GetDeviceRegionState() const override { return deviceRegionState_.load(); }
  zel::Result<model::Func> GetFuncInfo(corvane::protocol::key::Action action) const override;
  zel::Result<model::Screen> GetScreenByID(int64_t id) const override;
  void SetCurrentDeviceData(model::TrellumDataChange data) override;
  void UpdateActiveScreenInfo() override;
  int64_t UpdateDeviceRegionState(int64_t deviceCount) override;

 private:
  zel::LoggerPtr logger_;
  mutable std::mutex mu_;  // guards the two records below (held only to copy or swap)
  std::shared_ptr<const model::TrellumDataChange> currentDeviceData_;
  model::ActivatedScreenInfo activedScreenInfo_;
  std::atomic<int64_t> deviceRegionState_{0};
};

}  // namespace corvane::servicehandler::trellum::keyboard::command::internal::manager::common
