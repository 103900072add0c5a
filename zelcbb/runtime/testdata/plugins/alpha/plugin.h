#pragma once

namespace zeltest::alpha {
void RegisterPlugin();
}
