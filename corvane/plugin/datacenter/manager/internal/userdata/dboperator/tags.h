// The data tags the data-access objects serve (10000-10027).
#pragma once

#include "corvane/plugin/datacenter/api/tag/tag.h"

namespace corvane::datacenter::manager::internal::userdata::dboperator {

namespace tags = corvane::datacenter::api::tag;

}  // namespace corvane::datacenter::manager::internal::userdata::dboperator
