#include "corvane/common/util/numconvert/numconvert.h"

#include <cmath>

#include "zel/format.h"

namespace corvane::util::numconvert {

zel::Result<int64_t> Float64ToInt(double f) {
  // The current rounding mode is round-to-nearest-even unless changed by the
  // program, which it never does; compute it explicitly all the same.
  double r = std::floor(f);
  const double diff = f - r;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  // [-2^63, 2^63): the upper bound itself is not representable.
  if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0) {
    return zel::Errorf("%v is not representable as an int64", f);
  }
  return static_cast<int64_t>(r);
}

}  // namespace corvane::util::numconvert
