// What the MVR and smart-screen services share: reading the main MCU's
// timing report out of its event and pushing a record to the WebSocket
// clients.
#pragma once

#include <cstdint>

#include "corvane/common/protocol/model/processor.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "zel/json.h"
#include "zel/logger.h"
#include "zel/message.h"
#include "zel/result.h"

namespace corvane::servicehandler::trellum::mvr {

// The timing record of a 0x01000300 report event: the data must be a device
// frame whose first request body decodes to a timing of interface 0, 1 or 2.
// Each refusal is logged and returned with its own text.
zel::Result<protocol::model::SourceTimingMcuData> TimingOfReport(const zel::IMessage& message,
                                                                 zel::ILogger& logger);

// Broadcasts `data` under `tag` as one uniform frame (empty serial number and
// source).
zel::Error Push(protocolhandler::websocket::websocket::api::WebSocket* pusher, uint32_t tag,
                zel::json::Value data);

}  // namespace corvane::servicehandler::trellum::mvr
