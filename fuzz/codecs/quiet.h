// Decoders log every rejected input; the fuzzers send those lines to
// /dev/null so that the run measures decoding, not terminal output.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace fuzz_codecs {

inline void SilenceStdout() {
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
}

}  // namespace fuzz_codecs
