// The upgrade package on disk: extracting the archive beside itself, reading
// its file list "Config.xml", and joining names from the package to the
// package directory without ever leaving it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "corvane/common/protocol/model/console.h"
#include "zel/result.h"

namespace corvane::servicehandler::trellum::upgrade::internal {

// `base` joined with the relative `name` ('/' and '\' both separate). Fails
// for an absolute name, a name with a ".." element, and for a
// name whose existing directories below `base` include a symbolic link. An
// empty base is the working directory.
zel::Result<std::string> JoinInside(const std::string& base, std::string_view name);

// Extracts every entry of the archive into the archive's directory, in
// archive order, and gives the target of the last directory entry (empty
// when the archive has none). An entry that would land outside the directory
// fails the extraction before anything is written for it; files written
// before a failing entry stay. Each failure is handed to `log` as its full
// log line before it is returned.
zel::Result<std::string> Unzip(const std::string& archivePath,
                               const std::function<void(const std::string&)>& log);

// The whole file; "open <path>: <reason>" / "read <path>: <reason>".
zel::Result<std::string> ReadFile(const std::string& path);

// Decodes "Config.xml": the root element must be DataPackage; its child
// elements are named after the record's fields, FileInfo repeated.
zel::Result<protocol::model::UpgradeConfig> DecodeUpgradeConfig(std::string_view xml);

}  // namespace corvane::servicehandler::trellum::upgrade::internal
