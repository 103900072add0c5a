#include "corvane/plugin/protocolhandler/http/route/testing/testing.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <strings.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/internal/fiberserver.h"

namespace corvane::protocolhandler::http::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "webtest.XXXXXX").string();
  path_ = ::mkdtemp(tmpl.data());
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& text) const {
  std::filesystem::path p = std::filesystem::path(path_) / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

std::string Object(const std::string& componentID, const std::string& objectName,
                   const std::string& initParm) {
  return "[[objects.object]]\ncomponentID = \"" + componentID + "\"\nobjectName = \"" + objectName +
         "\"\ninitParm = '" + initParm + "'\n";
}

std::string MiddlewareObjects() {
  const std::string mw = "go.corvane.protocolhandler.http.httpmiddleware.";
  return Object(mw + "cors", "protocolhandler.http.httpmiddleware.cors") +
         Object(mw + "timing", "protocolhandler.http.httpmiddleware.timing") +
         Object(mw + "recover", "protocolhandler.http.httpmiddleware.recover");
}

std::string FiberServerObject(const TempDir& dir) {
  return Object("go.corvane.protocolhandler.http.fiber.fiberserver", "protocolhandler.http.fiber.fiberserver",
                R"({"requestLogPath":")" + dir.path() + R"(/request.log"})");
}

void SetWebEnv(const std::string& staticDir) {
  zel::SetEnv("httpPort", "0");
  zel::SetEnv("httpsPort", "0");
  zel::SetEnv("static", staticDir);
  zel::SetEnv("staticurl", "/web");
  zel::SetEnv("listenHost", "127.0.0.1");
}

Runtime::~Runtime() { Stop(); }

zel::Error Runtime::Start(const TempDir& dir, const std::string& objects,
                          const std::string& extra) {
  app_ = zel::NewApplication();
  return app_->Start(dir.Write("zel.toml", extra + "[objects]\n" + objects));
}

void Runtime::Stop() {
  if (app_) app_->Stop();
  app_.reset();
}

void WriteCertificate(const std::string& certFile, const std::string& keyFile) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (const char* ext : {"subjectAltName", "basicConstraints"}) {
    const char* value = std::string_view(ext) == "subjectAltName" ? "IP:127.0.0.1" : "CA:TRUE";
    X509_EXTENSION* e = X509V3_EXT_conf(nullptr, &ctx, ext, value);
    X509_add_ext(cert, e, -1);
    X509_EXTENSION_free(e);
  }
  X509_sign(cert, key, EVP_sha256());
  FILE* f = std::fopen(certFile.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen(keyFile.c_str(), "w");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
}

std::string EnterWorkDir(const TempDir& dir) {
  std::filesystem::create_directories(dir.path() + "/config/common");
  std::filesystem::current_path(dir.path());
  const std::string cert = dir.path() + "/config/common/server.crt";
  WriteCertificate(cert, dir.path() + "/config/common/server.key");
  return cert;
}

std::string BaseURL(bool tls) {
  namespace fs = corvane::protocolhandler::http::fiber::fiberserver;
  auto server = zel::FindObjectAs<fs::internal::FiberServer>(fs::api::ObjectName);
  if (!server.ok()) return {};
  auto port = (*server)->BoundPort(tls, std::chrono::seconds(5));
  if (!port) return {};
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(*port);
}

std::string Response::Header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (::strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return {};
}

bool Response::Has(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (::strcasecmp(k.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

namespace {

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  static_cast<Response*>(user)->body.append(data, size * n);
  return size * n;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    static_cast<Response*>(user)->headers.emplace_back(line.substr(0, colon), value);
  }
  return size * n;
}

}  // namespace

Response Send(const Request& request) {
  Response out;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  }
  curl_slist* headers = nullptr;
  // No default Content-Type or Expect from curl: the test says what is sent.
  headers = curl_slist_append(headers, "Expect:");
  bool typed = false;
  for (const auto& h : request.headers) {
    headers = curl_slist_append(headers, h.c_str());
    if (::strncasecmp(h.c_str(), "content-type:", 13) == 0) typed = true;
  }
  if (!typed) headers = curl_slist_append(headers, "Content-Type:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  if (!request.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile.c_str());
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) out.error = curl_easy_strerror(rc);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return out;
}

Response Get(const std::string& url, std::vector<std::string> headers) {
  Request r;
  r.url = url;
  r.headers = std::move(headers);
  return Send(r);
}

}  // namespace corvane::protocolhandler::http::testing
