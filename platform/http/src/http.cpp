#include "platform/http/http.h"

#include <curl/curl.h>

#include "platform/dynlib/dynlib.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::http {

namespace {

std::mutex trustMu;
Trust& TrustSlot() {
  static Trust trust;
  return trust;
}

// libcurl is loaded with the first request, not with the program: with the
// libraries it needs (two TLS stacks, Kerberos, LDAP, SSH, RTMP: about 25)
// it would cost every start their loading, their initialisers and about
// 3.7 MiB of resident memory, and a console without managed devices or
// cameras may never send a request. Its headers still give the types and
// signatures; libcurl.so.4 is the soname of every libcurl since 7.16.
#define PLATFORM_CURL_FUNCTIONS(X)                                                         \
  X(global_init) X(easy_init) X(easy_cleanup) X(easy_reset) X(easy_setopt) X(easy_getinfo) \
  X(easy_perform) X(easy_strerror) X(slist_append) X(slist_free_all)

constexpr const char* kCurlLibrary = "libcurl.so.4";

struct Curl {
#define PLATFORM_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  PLATFORM_CURL_FUNCTIONS(PLATFORM_CURL_MEMBER)
#undef PLATFORM_CURL_MEMBER
};

Curl curl;  // set once by LoadCurl, read only after it

// Loads and initialises libcurl once; the error of that first attempt after.
zel::Error LoadCurl() {
  static const zel::Error failed = []() -> zel::Error {
    auto lib = platform::dynlib::Open(kCurlLibrary);
    if (!lib) return lib.error();
    Curl loaded;
#define PLATFORM_CURL_LOAD(name)                                             \
  if (!platform::dynlib::Find(lib.value(), "curl_" #name, loaded.name)) { \
    return zel::Error(std::string(kCurlLibrary) + ": no curl_" #name);   \
  }
    PLATFORM_CURL_FUNCTIONS(PLATFORM_CURL_LOAD)
#undef PLATFORM_CURL_LOAD
    if (CURLcode rc = loaded.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
      return zel::Error(std::string(kCurlLibrary) + ": " + loaded.easy_strerror(rc));
    }
    curl = loaded;
    return {};
  }();
  return failed;
}

bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

using Clock = std::chrono::steady_clock;

// One transfer's state, seen by libcurl's callbacks.
struct Transfer {
  const Request* req = nullptr;
  Response res;
  bool finalHeaders = false;  // a status line after an interim 1xx answer starts over
  bool headersTold = false;   // onHeaders was called
  int64_t sent = 0;
  std::string abortReason;  // set by a callback that stopped the transfer
  curl_off_t lastDown = -1, lastUp = -1;
  Clock::time_point lastMove = Clock::now();
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    t->res.headers.clear();  // the headers of an interim or earlier answer
    return size * count;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  t->res.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view piece(data, size * count);
  if (t->req->onBody) {
    if (!t->headersTold && t->req->onHeaders) t->req->onHeaders(t->res.headers);
    t->headersTold = true;
    if (!t->req->onBody(piece)) {
      t->abortReason = "body consumer stopped the transfer";
      return CURL_WRITEFUNC_ERROR;
    }
  } else {
    t->res.body.append(piece);
  }
  return piece.size();
}

size_t OnRead(char* buf, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  int64_t left = t->req->uploadLength - t->sent;
  if (left <= 0) return 0;
  size_t max = std::min<size_t>(size * count, static_cast<size_t>(left));
  auto n = t->req->upload(buf, max);
  if (!n.ok()) {
    t->abortReason = "reading the body: " + n.error().Text();
    return CURL_READFUNC_ABORT;
  }
  if (*n == 0 || *n > max) {
    t->abortReason = "the body ended after " + std::to_string(t->sent) + " of " +
                     std::to_string(t->req->uploadLength) + " bytes";
    return CURL_READFUNC_ABORT;
  }
  t->sent += static_cast<int64_t>(*n);
  return *n;
}

int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  auto now = Clock::now();
  if (dlnow != t->lastDown || ulnow != t->lastUp) {
    t->lastDown = dlnow;
    t->lastUp = ulnow;
    t->lastMove = now;
    return 0;
  }
  if (now - t->lastMove >= t->req->stallTimeout) {
    t->abortReason = "transfer stalled: no data moved for " +
                     std::to_string(t->req->stallTimeout.count()) + " ms";
    return 1;
  }
  return 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl.easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl.slist_free_all(l); }
};

}  // namespace

void SetDeviceTrust(Trust trust) {
  std::lock_guard lock(trustMu);
  TrustSlot() = std::move(trust);
}

Trust DeviceTrust() {
  std::lock_guard lock(trustMu);
  return TrustSlot();
}

std::string_view HeaderValue(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (IEquals(k, name)) return v;
  }
  return {};
}

namespace {

// "METHOD URL: ", the start of every error of a request.
std::string ErrorPrefix(const Request& req) { return req.method + " " + req.url + ": "; }

// Runs one request on the transfer `c` (fresh, or reset after an earlier one).
zel::Result<Response> Perform(CURL* c, const Request& req) {
  const std::string prefix = ErrorPrefix(req);

  Transfer t;
  t.req = &req;
  char errbuf[CURL_ERROR_SIZE] = {};

  curl.easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl.easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl.easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl.easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl.easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!req.trust.caFile.empty()) curl.easy_setopt(c, CURLOPT_CAINFO, req.trust.caFile.c_str());
  if (!req.trust.caPath.empty()) curl.easy_setopt(c, CURLOPT_CAPATH, req.trust.caPath.c_str());
  if (req.timeout.count() > 0) curl.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  if (req.connectTimeout.count() > 0)
    curl.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connectTimeout.count()));
  if (req.stallTimeout.count() > 0) {
    curl.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl.easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  }

  // Method and body. A body (or a method that carries one) goes out with its
  // exact length; libcurl's POST machinery does that for any method name.
  const bool streamed = static_cast<bool>(req.upload);
  const bool hasBody = streamed || !req.body.empty() || req.method == "POST" || req.method == "PUT" ||
                       req.method == "PATCH";
  if (req.method == "HEAD") {
    curl.easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (hasBody) {
    curl.easy_setopt(c, CURLOPT_POST, 1L);
    if (streamed) {
      curl.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.uploadLength));
      curl.easy_setopt(c, CURLOPT_READFUNCTION, &OnRead);
      curl.easy_setopt(c, CURLOPT_READDATA, &t);
    } else {
      curl.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      curl.easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    }
  }
  if (req.method != "GET" && req.method != "HEAD" && req.method != "POST")
    curl.easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());

  curl_slist* list = nullptr;
  bool hasType = false;
  for (const auto& [k, v] : req.headers) {
    if (IEquals(k, "Content-Type")) hasType = true;
    std::string line = v.empty() ? k + ";" : k + ": " + v;  // "Name;" sends an empty value
    list = curl.slist_append(list, line.c_str());
  }
  list = curl.slist_append(list, "Expect:");
  list = curl.slist_append(list, "Transfer-Encoding:");
  if (hasBody && !hasType) list = curl.slist_append(list, "Content-Type:");  // no form default
  std::unique_ptr<curl_slist, SlistDeleter> headerList(list);
  curl.easy_setopt(c, CURLOPT_HTTPHEADER, list);

  CURLcode rc = curl.easy_perform(c);
  if (rc != CURLE_OK) {
    std::string reason = !t.abortReason.empty() ? t.abortReason : (errbuf[0] ? errbuf : curl.easy_strerror(rc));
    return zel::Error(prefix + reason);
  }
  long status = 0;
  curl.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  t.res.status = static_cast<int>(status);
  return std::move(t.res);
}

}  // namespace

std::string QuoteEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

zel::Result<Response> Do(const Request& req) {
  if (auto err = LoadCurl()) return zel::Error(ErrorPrefix(req) + err.Text());
  std::unique_ptr<CURL, CurlDeleter> transfer(curl.easy_init());
  if (!transfer) return zel::Error(ErrorPrefix(req) + "cannot create a transfer");
  return Perform(transfer.get(), req);
}

struct Client::Impl {
  size_t maxIdle;
  std::mutex mu;
  std::vector<CURL*> idle;
};

Client::Client(size_t maxIdle) : impl_(std::make_unique<Impl>()) { impl_->maxIdle = maxIdle; }

Client::~Client() {
  for (CURL* c : impl_->idle) curl.easy_cleanup(c);
}

zel::Result<Response> Client::Do(const Request& req) {
  if (auto err = LoadCurl()) return zel::Error(ErrorPrefix(req) + err.Text());
  CURL* c = nullptr;
  {
    std::lock_guard lock(impl_->mu);
    if (!impl_->idle.empty()) {
      c = impl_->idle.back();
      impl_->idle.pop_back();
    }
  }
  if (c != nullptr) {
    curl.easy_reset(c);  // options back to defaults; the connection cache stays
  } else {
    c = curl.easy_init();
    if (c == nullptr) return zel::Error(ErrorPrefix(req) + "cannot create a transfer");
  }
  auto res = Perform(c, req);
  std::lock_guard lock(impl_->mu);
  if (impl_->idle.size() < impl_->maxIdle) {
    impl_->idle.push_back(c);
  } else {
    curl.easy_cleanup(c);
  }
  return res;
}

}  // namespace platform::http
