#include "corvane/plugin/protocolhandler/http/upgrade/upgrade/internal/upgrade.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "platform/http/http.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::protocolhandler::http::upgrade::upgrade::internal {

using namespace std::chrono_literals;

zel::Result<std::string> DeviceURL(const protocol::model::Device& d, std::string_view path) {
  const bool https = d.GetProtocol("https").has_value();
  auto entry = d.GetProtocol(https ? "https" : "http");
  if (!entry) return zel::Errorf("device %s lists no http or https entry", d.SN);
  return zel::Format("%s%s:%d%s", https ? "https://" : "http://", d.IP, entry->Port, path);
}

Multipart MakeMultipart(const std::string& config, const std::string& fileName) {
  std::random_device rd;
  std::mt19937_64 rng(rd());
  Multipart m;
  m.boundary = zel::Format("%016x%016x", rng(), rng());
  m.head = "--" + m.boundary + "\r\nContent-Disposition: form-data; name=\"config\"\r\n\r\n" + config + "\r\n--" +
           m.boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
           platform::http::QuoteEscape(fileName) +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  m.tail = "\r\n--" + m.boundary + "--\r\n";
  return m;
}

namespace {
// The body of the configuration request.
struct UpgradeConfigReq {
  std::string Config;
  static constexpr std::string_view TypeName = "upgrade.upgradeConfigReq";
  static constexpr auto Fields() { return std::tuple{zel::Field("Config", &UpgradeConfigReq::Config, "config")}; }
};
}  // namespace

zel::Error UploadConfig(const std::string& url, const std::string& config, const zel::LoggerPtr& log) {
  platform::http::Request req;
  req.method = "PUT";
  req.url = url;
  req.headers = {{"Content-Type", "application/json"}, {"Authorization", ""}};
  req.body = zel::json::Marshal(UpgradeConfigReq{config});
  req.timeout = 2s;
  auto res = platform::http::Do(req);
  if (!res.ok()) {
    log->Error("Send request failed %v", res.error());
    return res.error();
  }
  log->Info("UploadConfig %v succ Response: %v", upgradeConfigPath, res->status);
  return {};
}

zel::Error UploadFile(const std::string& url, const std::string& filePath, const std::string& config,
                      const zel::LoggerPtr& log) {
  log->Info("reqPath is %+v, params:%+v", url, zel::Format("map[config:%s]", config));
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(filePath.c_str(), "rb"), &std::fclose);
  if (!file) return zel::Errorf("open %s: %s", filePath, std::strerror(errno));
  std::error_code ec;
  const auto size = std::filesystem::file_size(filePath, ec);
  if (ec) return zel::Errorf("stat %s: %s", filePath, ec.message());
  Multipart m = MakeMultipart(config, std::filesystem::path(filePath).filename().string());
  const int64_t length = static_cast<int64_t>(m.head.size() + size + m.tail.size());
  log->Info("Content length = %v byte(s)", length);

  // Head, then the file in reads of at most 32 KiB, then the tail.
  size_t headDone = 0, tailDone = 0;
  uint64_t fileDone = 0;
  platform::http::Request req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"Content-Type", "multipart/form-data; boundary=" + m.boundary}};
  req.uploadLength = length;
  req.connectTimeout = 5s;
  req.stallTimeout = 60s;
  req.upload = [&](char* buf, size_t max) -> zel::Result<size_t> {
    if (headDone < m.head.size()) {
      size_t n = std::min(max, m.head.size() - headDone);
      std::memcpy(buf, m.head.data() + headDone, n);
      headDone += n;
      return n;
    }
    if (fileDone < size) {
      size_t want = std::min<uint64_t>({max, 32768, size - fileDone});
      size_t n = std::fread(buf, 1, want, file.get());
      if (n == 0) {
        return zel::Errorf("read %s after %d of %d bytes: %s", filePath, fileDone, size,
                           std::ferror(file.get()) ? std::strerror(errno) : "the file got shorter");
      }
      fileDone += n;
      return n;
    }
    size_t n = std::min(max, m.tail.size() - tailDone);
    std::memcpy(buf, m.tail.data() + tailDone, n);
    tailDone += n;
    return n;
  };
  auto res = platform::http::Do(req);
  if (!res.ok()) {
    log->Error("Send request failed %v", res.error());
    return res.error();
  }
  log->Info("Upload File Response: %v", res->status);
  return {};
}

}  // namespace corvane::protocolhandler::http::upgrade::upgrade::internal
