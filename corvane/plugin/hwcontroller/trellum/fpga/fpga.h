// The FPGA component: IFpga over the UDP transport.
#pragma once

#include <memory>

#include "corvane/plugin/hwcontroller/trellum/fpga/api/fpga.h"
#include "corvane/plugin/hwcontroller/trellum/udp/api/udp.h"
#include "zel/component.h"
#include "zel/logger.h"
#include "zel/plugin.h"

namespace corvane::hwcontroller::trellum::fpga {

class Manager final : public zel::Component, public api::IFpga {
 public:
  zel::Inject<corvane::hwcontroller::trellum::udp::api::IUDPHandler> UDP{
      this, "hwcontroller.trellum.udp"};

  zel::Result<protocol::udp::Frame> GetFPGAMetric() override;
  zel::Result<protocol::model::FPGASelfCheckInfo> GetFPGASelfCheckInfo() override;
  zel::Result<protocol::udp::Frame> GetFPGASmartScreenSource() override;
  zel::Result<protocol::udp::Frame> SetFPGASmartScreenOsd(int64_t enable) override;
  zel::Error SetNoSignal(uint8_t value) override;

 protected:
  zel::Error OnReady() override;

 private:
  zel::ILogger& Log() const { return logger_ ? *logger_ : zel::DefaultLogger(); }
  // One request of `code` with `param` as its data.
  template <class T>
  zel::Result<protocol::udp::Frame> Send(uint32_t code, int64_t packageMode, const T& param);

  zel::LoggerPtr logger_;
};

std::shared_ptr<zel::IMessageHandler> New();
extern const zel::ComponentRecord Component;

}  // namespace corvane::hwcontroller::trellum::fpga
