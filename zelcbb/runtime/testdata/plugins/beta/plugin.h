#pragma once

namespace zeltest::beta {
void RegisterPlugin();
}
