// Float rounding.
#pragma once

#include <cstdint>

#include "zel/result.h"

namespace corvane::util::numconvert {

// `f` rounded to the nearest integer, halves to the even neighbour (2.5 gives
// 2, 3.5 gives 4, -2.5 gives -2). Fails for NaN, infinities and results
// outside the signed 64-bit range: "%v is not representable as an int64".
zel::Result<int64_t> Float64ToInt(double f);

}  // namespace corvane::util::numconvert
