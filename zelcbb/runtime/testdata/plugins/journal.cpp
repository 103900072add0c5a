#include "journal.h"

#include <mutex>

namespace zeltest {
namespace {
std::mutex mu;
std::vector<std::string>& Entries() {
  static std::vector<std::string> entries;
  return entries;
}
}  // namespace

void Note(std::string entry) {
  std::lock_guard lock(mu);
  Entries().push_back(std::move(entry));
}

std::vector<std::string> Journal() {
  std::lock_guard lock(mu);
  return Entries();
}

void ClearJournal() {
  std::lock_guard lock(mu);
  Entries().clear();
}
}  // namespace zeltest

#include <chrono>
#include <condition_variable>

namespace zeltest {
namespace {
std::mutex gateMu;
std::condition_variable gateCv;
bool gateOpen = true;
}  // namespace

void CloseGate() {
  std::lock_guard lock(gateMu);
  gateOpen = false;
}
void OpenGate() {
  std::lock_guard lock(gateMu);
  gateOpen = true;
  gateCv.notify_all();
}
bool WaitGate(int timeout_ms) {
  std::unique_lock lock(gateMu);
  return gateCv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return gateOpen; });
}
}  // namespace zeltest
