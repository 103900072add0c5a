// What the test components saw, in order, for the runtime's tests.
#pragma once

#include <string>
#include <vector>

namespace zeltest {

void Note(std::string entry);
std::vector<std::string> Journal();
void ClearJournal();

}  // namespace zeltest

namespace zeltest {
// A gate that slow test receivers wait at (at most `timeout_ms`).
void CloseGate();
void OpenGate();
bool WaitGate(int timeout_ms);
}  // namespace zeltest
