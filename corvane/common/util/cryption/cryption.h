// The call of the outside decryption tool.
#pragma once

#include <string>

#include "zel/result.h"

namespace corvane::util::cryption {

// The tool, relative to the working directory.
inline constexpr char kDecryptTool[] = "./tool/encrypt.exe";

// Runs the decryption tool (made absolute against the working directory) with
// the input and output paths as its two arguments and waits for it. The
// result is the run's error ("exit status 1", "fork/exec ...: no such file or
// directory"); the tool's output is not looked at.
zel::Error Decrypt(const std::string& inputPath, const std::string& outputPath);

}  // namespace corvane::util::cryption
