// The device's project resource, project export and import, and log packs.
#include <openssl/evp.h>

#include <thread>

#include "sim/device/device.h"
#include "zel/blocking.h"
#include "zel/json.h"

namespace sim::device {

namespace {

using namespace std::chrono_literals;

void Le(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string Md5Hex(std::string_view data) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), d, &n, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += kHex[d[i] >> 4];
    out += kHex[d[i] & 0xF];
  }
  return out;
}

std::string Text(const zel::json::Value& v, std::string_view key) {
  const auto* m = v.Find(key);
  return m && m->IsString() ? m->AsString() : std::string();
}

std::string Quote(const std::string& s) { return zel::json::Marshal(s); }

const char* kOk = R"({"code":0,"message":"ok","data":null})";

}  // namespace

std::string Device::ProjectFile(const std::string& sn, const std::string& projectId, const std::string& projectName,
                                const std::string& content, const std::string& broken) {
  const std::string desc = R"({"projectId":)" + Quote(projectId) + R"(,"projectName":)" + Quote(projectName) +
                           R"(,"nodeList":[{"modelId":4097,"sn":)" + Quote(sn) + R"(,"ip":"127.0.0.1","deviceName":)" +
                           Quote("device " + sn) +
                           R"(,"fileType":[1,2],"nodeVersion":{"version":"V1.2","brief":"b","parts":[{"slotId":1,)"
                           R"("modelId":null,"boardId":3,"version":"p","brief":"","section":[{"id":1,"type":null,)"
                           R"("version":"s","brief":""}]}]},"extra":"dropped by the console"}]})";
  std::string rest;
  Le(rest, 1, 2);
  Le(rest, desc.size(), 2);
  rest += desc;
  Le(rest, broken == "tag" ? 9 : 2, 2);
  Le(rest, content.size(), 4);
  rest += broken == "short" ? content.substr(0, content.size() / 2) : content;
  std::string md5 = Md5Hex(rest);
  if (broken == "md5") md5[0] = md5[0] == 'a' ? 'b' : 'a';
  const std::string header = R"({"version":"1.0.0","MD5":")" + md5 + "\"}";
  std::string file = "ZephProject";
  Le(file, 0, 2);
  Le(file, header.size(), 2);
  return file + header + rest;
}

Device::Part Device::MultipartPart(const Request& request, const std::string& name) {
  const std::string& body = request.body;
  const std::string marker = "name=\"" + name + "\"";
  size_t at = body.find(marker);
  if (at == std::string::npos) return {};
  size_t start = body.rfind("\r\n", at);
  start = start == std::string::npos ? 0 : start + 2;
  size_t head = body.find("\r\n\r\n", at);
  if (head == std::string::npos) return {};
  // The boundary line opens the body: "--<boundary>\r\n".
  const std::string boundary = "\r\n" + body.substr(0, body.find("\r\n"));
  size_t end = body.find(boundary, head + 4);
  if (end == std::string::npos) return {};
  return {body.substr(start, head - start), body.substr(head + 4, end - head - 4)};
}

std::string Device::Project() const {
  std::lock_guard lock(mu_);
  return project_;
}

void Device::SetProject(const std::string& json) {
  std::lock_guard lock(mu_);
  project_ = json;
}

void Device::SetExport(ExportScript script) {
  std::lock_guard lock(mu_);
  export_ = std::move(script);
}

void Device::SetLogs(LogScript script) {
  std::lock_guard lock(mu_);
  logs_ = std::move(script);
}

int Device::ExportsCancelled() const {
  std::lock_guard lock(mu_);
  return exportsCancelled_;
}

bool Device::ServeResource(platform::web::Ctx& c, const Request& r, zel::Error& result) {
  auto send = [&](const std::string& body, const std::string& type = "application/json") {
    c.Status(200);
    c.Type(type);
    result = c.Send(body);
    return true;
  };
  if (r.path == "/tessil/v1/project-file") {
    std::lock_guard lock(mu_);
    if (r.method == "GET") return send(R"({"code":0,"message":"ok","data":)" + project_ + "}");
    auto v = zel::json::Parse(r.body);
    if (!v.ok()) return send(R"({"code":400,"message":"bad body","data":null})");
    if (r.method == "DELETE") {
      auto current = zel::json::Parse(project_);
      if (current.ok() && Text(*current, "identify") == Text(*v, "identify")) {
        project_ = R"({"identify":"","name":"","updateTime":0})";
      }
      return send(kOk);
    }
    if (r.method == "POST" || r.method == "PUT") {
      const auto* t = v->Find("updateTime");
      project_ = R"({"identify":)" + Quote(Text(*v, "identify")) + R"(,"name":)" + Quote(Text(*v, "name")) +
                 R"(,"updateTime":)" + (t ? zel::json::Serialize(*t) : std::string("0")) + "}";
      return send(kOk);
    }
    return false;
  }
  if (r.path == "/tessil/v1/project-file/export") {
    if (r.method == "DELETE") {
      {
        std::lock_guard lock(mu_);
        ++cancelGeneration_;
        cv_.notify_all();
      }
      return send(kOk);
    }
    if (r.method != "POST") return false;
    ExportScript script;
    uint64_t generation;
    {
      std::lock_guard lock(mu_);
      script = export_;
      generation = cancelGeneration_;
    }
    zel::MayBlock();
    for (const auto& report : script.reports) {
      SendFrame(0xC0100, report);
      std::this_thread::sleep_for(20ms);
    }
    bool cancelled = false;
    {
      std::unique_lock lock(mu_);
      cancelled = cv_.wait_for(lock, script.delay + 200ms, [&] { return cancelGeneration_ != generation; });
      if (cancelled) ++exportsCancelled_;
    }
    if (cancelled) return send(R"({"code":1,"message":"export cancelled","data":null})");
    return send(script.file, "application/octet-stream");
  }
  if (r.path == "/tessil/v1/project-file/import" && r.method == "POST") return send(kOk);
  if (r.path == "/tessil/v1/node/compresslog" && r.method == "PUT") {
    LogScript script;
    {
      std::lock_guard lock(mu_);
      script = logs_;
    }
    if (script.delay.count() > 0) {
      zel::MayBlock();
      std::this_thread::sleep_for(script.delay);
    }
    return send(script.withPath ? R"({"code":0,"message":"ok","data":{"path":"/tessil/v1/node/compresslog/file"}})"
                                : R"({"code":0,"message":"ok","data":{"name":"no path here"}})");
  }
  if (r.path == "/tessil/v1/node/compresslog/file" && r.method == "GET") {
    LogScript script;
    {
      std::lock_guard lock(mu_);
      script = logs_;
    }
    zel::MayBlock();
    c.Status(200);
    c.Type("application/zip");
    const int64_t length = script.withLength ? static_cast<int64_t>(script.pack.size()) : -1;
    if ((result = c.StreamBegin(length, 5s))) return true;
    // In several pieces, so that the receiver sees the share grow.
    const size_t piece = std::max<size_t>(1, script.pack.size() / 4);
    for (size_t at = 0; at < script.pack.size(); at += piece) {
      if ((result = c.StreamWrite(std::string_view(script.pack).substr(at, piece)))) return true;
    }
    result = c.StreamEnd();
    return true;
  }
  if (r.path == "/tessil/v1/node/compresslog/notice" && r.method == "PUT") return send(kOk);
  return false;
}

}  // namespace sim::device
