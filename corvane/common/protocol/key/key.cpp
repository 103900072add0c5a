#include "corvane/common/protocol/key/key.h"

#include <algorithm>
#include <array>

namespace corvane::protocol::key {
namespace {

constexpr StateName kStates[] = {
#define CORVANE_KEY_STATE_NAME(name, value) {State::name, #name},
    CORVANE_KEY_STATES(CORVANE_KEY_STATE_NAME)
#undef CORVANE_KEY_STATE_NAME
};

// The table is written in ascending code order, so a lookup is a binary search.
constexpr bool Ascending() {
  for (std::size_t i = 1; i < std::size(kStates); ++i) {
    if (!(kStates[i - 1].state < kStates[i].state)) return false;
  }
  return true;
}
static_assert(Ascending(), "key states must be listed in ascending order");

}  // namespace

std::span<const StateName> AllStates() { return kStates; }

std::string String(State state) {
  const auto* it = std::lower_bound(std::begin(kStates), std::end(kStates), state,
                                    [](const StateName& e, State s) { return e.state < s; });
  if (it != std::end(kStates) && it->state == state) return std::string(it->name);
  return "State(" + std::to_string(static_cast<int64_t>(state)) + ")";
}

}  // namespace corvane::protocol::key
