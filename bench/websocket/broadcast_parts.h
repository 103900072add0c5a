// The broadcast benchmark's two Beast parts, each compiled apart from the
// benchmark (broadcast_bench.cpp): the clients that count the deliveries
// (fleet.cpp) and the bare Beast server the runtime's is compared with
// (bare_server.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace wsbench {

// Many clients on a few threads; counts the deliveries of each sequence
// number (the first eight bytes of a message).
class Fleet {
 public:
  Fleet(uint16_t port, int n);
  ~Fleet();
  std::atomic<int>& Count(uint64_t seq);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The bare comparison: Beast sessions with a write queue each.
class BareServer {
 public:
  BareServer();
  ~BareServer();
  uint16_t Port() const;
  size_t Sessions();
  void Broadcast(std::string_view data);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace wsbench
