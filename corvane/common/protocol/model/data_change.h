// The data of every data-change event of the data center.
#pragma once

#include <vector>

#include "corvane/common/protocol/model/messages.h"
#include "zel/any.h"

namespace corvane::protocol::model {

// What changed in the data center: the keys the change was made with (none
// for a whole data tag), what happened, and the value concerned, as the
// typed values the data center holds. It never leaves the process.
struct DataCenterChangeMsg {
  std::vector<zel::Any> Key;
  DataCenterEventType EventType{};
  zel::Any Data;
};

}  // namespace corvane::protocol::model
