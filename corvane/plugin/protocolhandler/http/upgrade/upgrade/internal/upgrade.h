// One device's upgrade exchange: the configuration PUT, then the streamed
// multipart upload of the file.
#pragma once

#include <cstdint>
#include <string>

#include "corvane/common/protocol/model/device.h"
#include "zel/logger.h"
#include "zel/result.h"

namespace corvane::protocolhandler::http::upgrade::upgrade::internal {

inline constexpr std::string_view upgradeConfigPath = "/tessil/v1/node/upgrade/config";
inline constexpr std::string_view upgradeUploadPath = "/tessil/v1/node/upgrade/upload";

// "https://" when the device lists an https entry, else "http://"; the port
// of that scheme's entry; then the IP and `path`. A device without an entry
// for the scheme has no address.
zel::Result<std::string> DeviceURL(const protocol::model::Device& device, std::string_view path);

// The multipart body around the file: the "config" field, then the head of
// the file part (name "file", the file's base name with its quotes and
// backslashes escaped, application/octet-stream); the tail closes it.
struct Multipart {
  std::string boundary, head, tail;
};
Multipart MakeMultipart(const std::string& config, const std::string& fileName);

// Sends the configuration (2 s for the exchange; any answer counts).
zel::Error UploadConfig(const std::string& url, const std::string& config, const zel::LoggerPtr& log);
// Streams the file in reads of 32 KiB with the exact Content-Length; no
// total time-out, but a connect time-out and a stall abort. A failed read of
// the file aborts the request (the device never sees a short body as whole).
zel::Error UploadFile(const std::string& url, const std::string& filePath, const std::string& config,
                      const zel::LoggerPtr& log);

}  // namespace corvane::protocolhandler::http::upgrade::upgrade::internal
