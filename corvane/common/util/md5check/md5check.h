// The MD5 of a file.
#pragma once

#include <cstdint>
#include <string>

#include "zel/result.h"

namespace corvane::util::md5check {

// Read size while digesting.
inline constexpr size_t bufferSize = 1048576;

// The MD5 digest (32 lower-case hexadecimal digits) of the file's bytes from
// `offset` relative to `whence` (0 start, 1 current position, 2 end) to the
// end. A directory gives "can't calculate MD5 for a directory".
zel::Result<std::string> MD5Sum(const std::string& path, int64_t offset, int whence);

}  // namespace corvane::util::md5check
