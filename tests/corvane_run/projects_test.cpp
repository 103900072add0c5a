// Projects, project files and log export through the running corvane
// (shipped zel.toml): three simulated devices on 127.0.0.9, .10 and .11 are
// found by the search in a network namespace of the test's own, linked and
// grouped into projects; a project of two is exported into one project file
// and imported into three devices; the logs of two devices and the program's
// own logs are packed; the disk list is pushed while a control client asks.
#include <regex>

#include "corvane/plugin/servicehandler/project/project/internal/projectfile.h"
#include "harness.h"
#include "sim/device/device.h"
#include "zip.h"

namespace corvane_run {
namespace {

namespace projectfile = corvane::servicehandler::project::project::projectfile;
using sim::device::Device;

std::string Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0 ? "" : cmd; }

struct Envelope {
  int64_t code = -1;
  zel::json::Value data;
  std::string message;
  static constexpr std::string_view TypeName = "envelope";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("code", &Envelope::code, "code"), zel::Field("data", &Envelope::data, "data"),
                      zel::Field("message", &Envelope::message, "message")};
  }
};

struct Client {
  Staged& r;
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(r.httpPort) + kBase + path; }
  Envelope Call(const std::string& method, const std::string& path, const std::string& body = "") const {
    auto reply = Request(method, Url(path), body);
    Envelope e;
    if (zel::json::Unmarshal(reply.body, e)) e.message = "<unparsable: " + reply.body + ">";
    return e;
  }
  std::string Raw(const std::string& method, const std::string& path, const std::string& body = "") const {
    return Request(method, Url(path), body).body;
  }
  // The project identifier the device list shows for `sn`.
  std::string ProjectOf(const std::string& sn) const {
    auto e = Call("GET", "/device-list");
    if (!e.data.IsArray()) return "<no list>";
    for (const auto& d : e.data.AsArray()) {
      if (const auto* s = d.Find("SN"); s && s->IsString() && s->AsString() == sn) {
        const auto* p = d.Find("projectInfo");
        const auto* id = p ? p->Find("identify") : nullptr;
        return id && id->IsString() ? id->AsString() : "<none>";
      }
    }
    return "<not listed>";
  }
};

std::vector<sim::device::Request> Of(const Device& d, const std::string& method, const std::string& path) {
  std::vector<sim::device::Request> out;
  for (const auto& q : d.Requests()) {
    if (q.method == method && q.path == path) out.push_back(q);
  }
  return out;
}

model::ProjectProgress ProgressOf(const model::DataChangeWarp& f) {
  model::ProjectProgress p;
  (void)zel::json::Unmarshal(f.Data.AsString(), p);
  return p;
}

// "progress/status" of each project push so far.
std::vector<std::string> Pushes(Frames& t) {
  std::vector<std::string> out;
  for (const auto& f : t.Of(0x101706)) {
    auto p = ProgressOf(f);
    out.push_back(std::to_string(p.Progress) + "/" + std::to_string(p.Status));
  }
  return out;
}

bool Contains(const std::vector<std::string>& all, const std::vector<std::string>& seq) {
  auto it = all.begin();
  for (const auto& s : seq) {
    it = std::find(it, all.end(), s);
    if (it == all.end()) return false;
    ++it;
  }
  return true;
}

// The entries of a zip archive with their contents.
std::map<std::string, std::string> ZipContents(const fs::path& p) {
  std::map<std::string, std::string> out;
  int err = 0;
  zip_t* z = zip_open(p.c_str(), ZIP_RDONLY, &err);
  if (z == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, i, 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, i, 0);
    if (f) {
      zip_fread(f, data.data(), data.size());
      zip_fclose(f);
    }
    out[st.name] = data;
  }
  zip_close(z);
  return out;
}

// The notices {"progress":N} a device received, in order.
std::vector<int> Notices(const Device& d) {
  std::vector<int> out;
  for (const auto& q : Of(d, "PUT", "/tessil/v1/node/compresslog/notice")) {
    auto v = zel::json::Parse(q.body);
    const auto* p = v.ok() ? v->Find("progress") : nullptr;
    out.push_back(p ? static_cast<int>(p->AsInt()) : -999);
  }
  return out;
}

// Nothing but `names` in `dir` (no private directories left behind).
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

void ProjectChanges(const Client& run, Device& a, Device& b, Device& c) {
  // Create on A and B: a version 4 GUID and the record on both devices.
  auto created = run.Call("POST", "/project/", R"({"name":"show","snList":["SN-A","SN-B"]})");
  ASSERT_EQ(created.code, 0) << created.message;
  const std::string id = created.data["identify"].AsString();
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << id;
  EXPECT_GT(created.data["updateTime"].AsInt(), 0);
  for (Device* d : {&a, &b}) {
    ASSERT_EQ(Of(*d, "POST", "/tessil/v1/project-file").size(), 1u) << d->options().sn;
    EXPECT_NE(d->Project().find(id), std::string::npos);
    // The device tells its link, and the registry follows.
    d->SendFrame(0xC0104, d->Project());
  }
  EXPECT_TRUE(Of(c, "POST", "/tessil/v1/project-file").empty());
  EXPECT_TRUE(zeltest::Eventually([&] { return run.ProjectOf("SN-A") == id && run.ProjectOf("SN-B") == id; }))
      << run.ProjectOf("SN-A") << " " << run.ProjectOf("SN-B");

  // Edit {A, B} to {B, C}: DELETE {"identify"} to A, PUT to B and C.
  auto edited = run.Call("PUT", "/project/", R"({"identify":")" + id + R"(","name":"show 2","snList":["SN-B","SN-C"]})");
  ASSERT_EQ(edited.code, 0) << edited.message;
  auto deleted = Of(a, "DELETE", "/tessil/v1/project-file");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].body, R"({"identify":")" + id + R"("})");
  EXPECT_TRUE(Of(a, "PUT", "/tessil/v1/project-file").empty());
  for (Device* d : {&b, &c}) {
    auto put = Of(*d, "PUT", "/tessil/v1/project-file");
    ASSERT_EQ(put.size(), 1u) << d->options().sn;
    EXPECT_NE(put[0].body.find(R"("name":"show 2")"), std::string::npos);
    d->SendFrame(0xC0106, d->Project());
  }
  // A leaves: its report clears it in the registry.
  a.SendFrame(0xC0105, R"({"identify":")" + id + R"(","name":"show","updateTime":1})");
  EXPECT_TRUE(zeltest::Eventually([&] {
    return run.ProjectOf("SN-A") == "" && run.ProjectOf("SN-B") == id && run.ProjectOf("SN-C") == id;
  })) << run.ProjectOf("SN-A");

  // Delete: the members B and C hear it.
  auto gone = run.Call("DELETE", "/project/", R"([")" + id + R"("])");
  EXPECT_EQ(gone.code, 0) << gone.message;
  EXPECT_EQ(zel::json::Serialize(gone.data), R"([")" + id + R"("])");
  for (Device* d : {&b, &c}) EXPECT_EQ(Of(*d, "DELETE", "/tessil/v1/project-file").size(), 1u) << d->options().sn;

  // Two of three refuse: still created; all refuse: refused.
  const sim::device::Answer refuse{.body = R"({"code":7,"message":"busy","data":null})"};
  b.Script("/tessil/v1/project-file", refuse);
  c.Script("/tessil/v1/project-file", refuse);
  EXPECT_EQ(run.Call("POST", "/project/", R"({"name":"p","snList":["SN-A","SN-B","SN-C"]})").code, 0);
  a.Script("/tessil/v1/project-file", refuse);
  auto refused = run.Call("POST", "/project/", R"({"name":"p","snList":["SN-A","SN-B","SN-C"]})");
  EXPECT_EQ(refused.code, 500);
  EXPECT_EQ(refused.message, "all project change requests failed");
  for (Device* d : {&a, &b, &c}) d->Script("/tessil/v1/project-file", {});
  // No devices: answered as sent.
  EXPECT_EQ(run.Raw("POST", "/project/", R"({"name":"empty","snList":[]})"),
            R"({"code":0,"data":{"identify":"","name":"empty","updateTime":0,"snList":[]},"message":"ok"})");
}

void ExportAndImport(const Client& run, const fs::path& files, Frames& t, Device& a, Device& b, Device& c) {
  const std::string contentA = "block of A " + std::string(5000, 'a');
  const std::string contentB = "block of B " + std::string(1 << 20, 'b');  // over one piece
  const std::string fileA = Device::ProjectFile("SN-A", "p-7", "show", contentA);
  a.SetExport({.reports = {R"({"percent":50,"type":2,"state":1})"}, .delay = 400ms, .file = fileA});
  b.SetExport({.reports = {R"({"percent":100,"type":2,"state":1})"}, .delay = 400ms,
               .file = Device::ProjectFile("SN-B", "p-7", "show", contentB)});
  // The user's files: two taken names and a per-device file of their own.
  Write(files / "show.kprj", "mine");
  Write(files / "show(1).kprj", "mine too");
  Write(files / "X.single.kprj", "keep me");
  const std::string req = R"({"identify":"p-7","projectFilePath":")" + (files / "show.kprj").string() +
                          R"(","exportParams":[{"sn":"SN-A","deviceParam":1,"resourceFile":1},)"
                          R"({"sn":"SN-B","deviceParam":1,"resourceFile":0},{"sn":"SN-C","deviceParam":0,"resourceFile":0}]})";
  t.Of(0);
  const size_t before = t.Of(0x101706).size();
  EXPECT_EQ(run.Raw("PUT", "/project/export", req), R"({"code":0,"data":null,"message":"ok"})");
  EXPECT_EQ(run.Call("PUT", "/project/export", req).message, "a project export or import is running");
  ASSERT_TRUE(zeltest::Eventually([&] { return fs::exists(files / "show(2).kprj") && run.Call("GET", "/project/progress").data["status"].AsInt() == 0; }, 10s))
      << testing::PrintToString(Pushes(t));
  auto pushes = Pushes(t);
  pushes.erase(pushes.begin(), pushes.begin() + static_cast<long>(before));
  EXPECT_TRUE(Contains(pushes, {"0/1", "60/1", "85/1", "90/1", "95/1", "100/2", "0/0"})) << testing::PrintToString(pushes);
  EXPECT_EQ(pushes.back(), "0/0");
  EXPECT_EQ(Slurp(files / "show.kprj"), "mine");
  EXPECT_EQ(Slurp(files / "show(1).kprj"), "mine too");
  EXPECT_EQ(Slurp(files / "X.single.kprj"), "keep me");
  EXPECT_EQ(Names(files), (std::vector<std::string>{"X.single.kprj", "show(1).kprj", "show(2).kprj", "show.kprj"}));
  auto body = Of(a, "POST", "/tessil/v1/project-file/export");
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body[0].body, R"({"type":1,"path":"","fileType":[1,2]})");
  EXPECT_EQ(Of(b, "POST", "/tessil/v1/project-file/export")[0].body, R"({"type":1,"path":"","fileType":[2]})");
  EXPECT_TRUE(Of(c, "POST", "/tessil/v1/project-file/export").empty());

  const fs::path exported = files / "show(2).kprj";
  auto info = projectfile::Check(exported.string());
  ASSERT_TRUE(info.ok()) << info.error().Text();
  EXPECT_EQ(info->projectId, "p-7");
  ASSERT_EQ(info->nodes.size(), 2u);
  EXPECT_EQ(info->nodes[0].SN, "SN-A");
  EXPECT_EQ(info->nodes[1].SN, "SN-B");
  const std::string whole = Slurp(exported);
  EXPECT_EQ(whole.substr(info->positions[0].offset + 6, info->positions[0].length - 6), contentA);
  EXPECT_EQ(whole.substr(info->positions[1].offset + 6, info->positions[1].length - 6), contentB);
  // The node record is passed through in its own key order.
  EXPECT_EQ(whole.find("dropped by the console"), std::string::npos);

  // Cancel while the devices export: they hear it, nothing is written.
  a.SetExport({.delay = 5s, .file = fileA});
  b.SetExport({.delay = 5s, .file = fileA});
  const std::string req2 = R"({"identify":"p-8","projectFilePath":")" + (files / "second.kprj").string() +
                           R"(","exportParams":[{"sn":"SN-A","deviceParam":1},{"sn":"SN-B","deviceParam":1}]})";
  ASSERT_EQ(run.Call("PUT", "/project/export", req2).code, 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(run.Raw("DELETE", "/project/export"), R"({"code":0,"data":null,"message":"ok"})");
  EXPECT_TRUE(zeltest::Eventually([&] { return a.ExportsCancelled() == 1 && b.ExportsCancelled() == 1; }));
  EXPECT_TRUE(zeltest::Eventually([&] { return Pushes(t).back() == "0/3"; })) << testing::PrintToString(Pushes(t));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(fs::exists(files / "second.kprj"));

  // Cancel at 80: the devices are done exporting and hear nothing.
  a.SetExport({.reports = {R"({"percent":100,"type":2,"state":1})"}, .delay = 1500ms, .file = fileA});
  b.SetExport({.reports = {R"({"percent":100,"type":2,"state":1})"}, .delay = 1500ms, .file = fileA});
  ASSERT_TRUE(zeltest::Eventually([&] { return run.Call("PUT", "/project/export", req2).code == 0; }));
  ASSERT_TRUE(zeltest::Eventually([&] { return Pushes(t).back() == "80/1"; })) << testing::PrintToString(Pushes(t));
  const size_t deletes = Of(a, "DELETE", "/tessil/v1/project-file/export").size();
  EXPECT_EQ(run.Call("DELETE", "/project/export").code, 0);
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(Of(a, "DELETE", "/tessil/v1/project-file/export").size(), deletes);
  EXPECT_FALSE(fs::exists(files / "second.kprj"));
  EXPECT_EQ(run.Call("DELETE", "/project/export").message, "there is no project export now");

  // Import node 1 into A, node 2 into B and C.
  const std::string imp = R"({"projectFilePath":")" + exported.string() +
                          R"(","importParams":[{"sn":"x","params":[{"sn":"SN-A","deviceParam":1,"resourceFile":1}]},)"
                          R"({"sn":"y","params":[{"sn":"SN-B","deviceParam":1},{"sn":"SN-C","deviceParam":1}]}]})";
  const size_t beforeImport = Pushes(t).size();
  EXPECT_EQ(run.Raw("POST", "/project/import", imp), R"({"code":0,"data":null,"message":"ok"})");
  for (Device* d : {&a, &b, &c}) {
    ASSERT_TRUE(d->WaitFor([](const auto& q) { return q.path == "/tessil/v1/project-file/import"; }, 10s)) << d->options().sn;
  }
  // The reset, three cuts and three finished uploads.
  ASSERT_TRUE(zeltest::Eventually([&] { return Pushes(t).size() >= beforeImport + 7; })) << testing::PrintToString(Pushes(t));
  std::this_thread::sleep_for(200ms);
  // Uploaded, not yet loaded: the import runs until the devices report, and
  // neither a second import nor an export may reset its record meanwhile.
  EXPECT_EQ(run.Raw("POST", "/project/import", imp),
            R"({"code":500,"data":null,"message":"a project export or import is running"})");
  EXPECT_EQ(run.Raw("PUT", "/project/export", req2),
            R"({"code":500,"data":null,"message":"a project export or import is running"})");
  EXPECT_EQ(run.Call("GET", "/project/progress").data["status"].AsInt(), 1);
  for (Device* d : {&a, &b, &c}) {
    d->SendFrame(0xC0100, R"({"percent":100,"type":1,"state":1})");
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(zeltest::Eventually([&] { return Pushes(t).back() == "100/2"; })) << testing::PrintToString(Pushes(t));
  auto ip = Pushes(t);
  ip.erase(ip.begin(), ip.begin() + static_cast<long>(beforeImport));
  EXPECT_TRUE(Contains(ip, {"0/1", "6/1", "12/1", "18/1", "46/1", "73/1", "100/1", "100/2"})) << testing::PrintToString(ip);
  EXPECT_EQ(std::vector<std::string>(ip.end() - 4, ip.end()), (std::vector<std::string>{"46/1", "73/1", "100/1", "100/2"}));
  const std::map<std::string, std::pair<int, std::string>> want = {
      {"SN-A", {0, R"({"type":1,"path":"","fileType":[1,2]})"}},
      {"SN-B", {1, R"({"type":1,"path":"","fileType":[2]})"}},
      {"SN-C", {1, R"({"type":1,"path":"","fileType":[2]})"}}};
  for (Device* d : {&a, &b, &c}) {
    SCOPED_TRACE(d->options().sn);
    auto up = Of(*d, "POST", "/tessil/v1/project-file/import");
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(Device::MultipartPart(up[0], "config").content, want.at(d->options().sn).second);
    const auto part = Device::MultipartPart(up[0], "file");
    EXPECT_NE(part.headers.find(d->options().sn + ".single.kprj\""), std::string::npos) << part.headers;
    const fs::path single = files / "upload.kprj";
    std::ofstream(single, std::ios::binary) << part.content;
    auto one = projectfile::Check(single.string());
    ASSERT_TRUE(one.ok()) << one.error().Text();
    const int node = want.at(d->options().sn).first;
    ASSERT_EQ(one->nodes.size(), 1u);
    EXPECT_EQ(one->nodes[0], info->nodes[static_cast<size_t>(node)]);
    EXPECT_EQ(part.content.substr(static_cast<size_t>(one->positions[0].offset)),
              whole.substr(info->positions[node].offset, info->positions[node].length));
    fs::remove(single);
  }
  // A file of two nodes for three entries fails.
  ASSERT_TRUE(zeltest::Eventually([&] {
    return run.Call("POST", "/project/import",
                    R"({"projectFilePath":")" + exported.string() +
                        R"(","importParams":[{"params":[{"sn":"SN-A","deviceParam":1}]},{"params":[]},{"params":[]}]})")
               .code == 0;
  }));
  EXPECT_TRUE(zeltest::Eventually([&] { return Pushes(t).back() == "0/-1"; })) << testing::PrintToString(Pushes(t));
  EXPECT_EQ(Names(files), (std::vector<std::string>{"X.single.kprj", "show(1).kprj", "show(2).kprj", "show.kprj"}));
}

void LogExport(const Client& run, Staged& r, const fs::path& files, Device& a, Device& b, Device& c) {
  a.SetLogs({.withLength = true, .pack = std::string(4000, 'A')});
  b.SetLogs({.withLength = false, .pack = std::string(3000, 'B')});
  EXPECT_EQ(run.Raw("PUT", "/logexport", R"({"exportPath":")" + (files / "logs.zip").string() + R"(","snList":["SN-A","SN-B"]})"),
            R"({"code":0,"data":null,"message":"ok"})");
  ASSERT_TRUE(zeltest::Eventually([&] { return !Notices(a).empty() && Notices(a).back() == 100 && !Notices(b).empty() && Notices(b).back() == 100; }, 10s))
      << testing::PrintToString(Notices(a)) << testing::PrintToString(Notices(b));
  // The last notice goes out just before the archive takes its name.
  auto settled = [&] {
    auto names = Names(files);
    return fs::exists(files / "logs.zip") &&
           std::none_of(names.begin(), names.end(), [](const std::string& n) { return n.front() == '.'; });
  };
  ASSERT_TRUE(zeltest::Eventually(settled)) << testing::PrintToString(Names(files));
  auto zipped = ZipContents(files / "logs.zip");
  EXPECT_EQ(zipped, (std::map<std::string, std::string>{{"127.0.0.10.zip", std::string(3000, 'B')},
                                                        {"127.0.0.9.zip", std::string(4000, 'A')}}));
  for (Device* d : {&a, &b}) {
    auto n = Notices(*d);
    EXPECT_TRUE(std::is_sorted(n.begin(), n.end())) << testing::PrintToString(n);
    EXPECT_NE(std::find(n.begin(), n.end(), 80), n.end()) << testing::PrintToString(n);
    EXPECT_GT(n.size(), 2u) << testing::PrintToString(n);
  }
  EXPECT_EQ(Of(a, "PUT", "/tessil/v1/node/compresslog")[0].body, R"({"nodeId":0,"logTime":0,"compressType":0,"compressPath":""})");
  // One device without a "path": every device hears -1, no archive.
  c.SetLogs({.withPath = false});
  const size_t na = Notices(a).size();
  ASSERT_EQ(run.Call("PUT", "/logexport", R"({"exportPath":")" + (files / "fail.zip").string() + R"(","snList":["SN-A","SN-C"]})").code, 0);
  EXPECT_TRUE(zeltest::Eventually([&] { return !Notices(c).empty() && Notices(c).back() == -1 && Notices(a).back() == -1; }))
      << testing::PrintToString(Notices(a));
  EXPECT_GT(Notices(a).size(), na);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(files / "fail.zip"));
  EXPECT_EQ(run.Call("PUT", "/logexport", R"({"exportPath":"x.zip","snList":[]})").message, "no snList");

  // The program's own logs, with pushes; an existing name is kept.
  auto own = zeltest::WsClient::Dial(r.httpPort, std::string(kBase) + "/ws");
  ASSERT_TRUE(own.ok());
  Frames o{std::move(*own)};
  Write(files / "own.zip", "user's");
  EXPECT_EQ(run.Raw("PUT", "/software-log", R"({"exportPath":")" + (files / "own.zip").string() + R"("})"),
            R"({"code":0,"data":null,"message":"ok"})");
  ASSERT_TRUE(zeltest::Eventually([&] {
    auto p = o.Of(0x101503);
    return !p.empty() && p.back().Data.AsString() == R"({"status":1,"progress":100})";
  }));
  EXPECT_EQ(Slurp(files / "own.zip"), "user's");
  auto mine = ZipContents(files / "own(1).zip");
  EXPECT_EQ(mine.count("log/corvane.log"), 1u) << testing::PrintToString(mine.size());
  EXPECT_TRUE(zeltest::Eventually([&] {
    return run.Raw("GET", "/software-log/progress") == R"({"code":0,"data":{"status":1,"progress":0},"message":"ok"})";
  }));

  // The disk list every 2 s while on; a second "on" still answers code 0.
  EXPECT_EQ(run.Raw("PUT", "/software-log/enable", R"({"enable":true})"), R"({"code":0,"data":null,"message":"ok"})");
  EXPECT_EQ(run.Raw("PUT", "/software-log/enable", R"({"enable":true})"), R"({"code":0,"data":null,"message":"ok"})");
  EXPECT_TRUE(zeltest::Eventually([&] { return o.Of(0x103030).size() >= 1; }, 3500ms));
  // A client of type 3 leaves: still on; one of type 2 leaves: off.
  auto t3 = zeltest::WsClient::Dial(r.httpPort, std::string(kBase) + "/ws?client-type=3");
  ASSERT_TRUE(t3.ok());
  t3->reset();
  const size_t seen = o.Of(0x103030).size();
  EXPECT_TRUE(zeltest::Eventually([&] { return o.Of(0x103030).size() > seen; }, 3500ms));
  auto t2 = zeltest::WsClient::Dial(r.httpPort, std::string(kBase) + "/ws?client-type=2");
  ASSERT_TRUE(t2.ok());
  t2->reset();
  std::this_thread::sleep_for(500ms);
  const size_t after = o.Of(0x103030).size();
  std::this_thread::sleep_for(4500ms);
  EXPECT_EQ(o.Of(0x103030).size(), after);
  EXPECT_EQ(run.Raw("PUT", "/software-log/enable", R"({"enable":false})"), R"({"code":0,"data":null,"message":"ok"})");
}

// Every route's failure forms.
void RouteFailures(const Client& run) {
  struct Case {
    std::string method, path, body, want;
  };
  const std::string parse = R"(json: cannot unmarshal)";
  const Case cases[] = {
      {"PUT", "/logexport", "{bad", ""},
      {"PUT", "/logexport", R"({"exportPath":"x.zip","snList":[]})", R"({"code":500,"data":null,"message":"no snList"})"},
      {"PUT", "/software-log", R"({"exportPath":3})", ""},
      {"PUT", "/software-log/enable", R"({"enable":"yes"})", ""},
      {"POST", "/project/", "{bad", ""},
      {"PUT", "/project/", "[1]", ""},
      {"DELETE", "/project/", R"({"not":"a list"})", ""},
      {"POST", "/project/import", "{bad", ""},
      {"PUT", "/project/export", "{bad", ""},
      {"PUT", "/project/export", R"({"projectFilePath":"/","exportParams":[{"sn":"SN-A","deviceParam":1}]})",
       R"({"code":500,"data":null,"message":"projectFilePath / is a directory"})"},
      {"DELETE", "/project/export", "", R"({"code":500,"data":null,"message":"there is no project export now"})"},
      {"GET", "/project/progress", "", R"({"code":0,"data":{"identify":"p-7","operationType":1,"status":-1,"progress":0},"message":"ok"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    const std::string got = run.Raw(c.method, c.path, c.body);
    if (!c.want.empty()) {
      EXPECT_EQ(got, c.want);
      continue;
    }
    Envelope e;
    ASSERT_FALSE(zel::json::Unmarshal(got, e)) << got;
    EXPECT_EQ(e.code, 500) << got;
    if (c.path == "/software-log/enable") {
      EXPECT_EQ(zel::json::Serialize(e.data), "{}") << got;
    } else {
      EXPECT_TRUE(e.data.IsNull()) << got;
    }
    EXPECT_FALSE(e.message.empty());
  }
}

TEST(ManagedProjects, ProjectsFilesAndLogsOfThreeDevices) {
  if (!EnterPrivateNetwork()) GTEST_SKIP() << "needs the right to make a network namespace";
  curl_global_init(CURL_GLOBAL_DEFAULT);
  struct CurlEnd {
    ~CurlEnd() { curl_global_cleanup(); }
  } curlEnd;
  ASSERT_EQ(Shell("ip route add default dev lo"), "");

  auto a = Device::Start({.ip = "127.0.0.9", .sn = "SN-A", .answerSearch = false});
  auto b = Device::Start({.ip = "127.0.0.10", .sn = "SN-B", .answerSearch = false});
  auto c = Device::Start({.ip = "127.0.0.11", .sn = "SN-C", .answerSearch = false});
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  Staged r;
  StartAll(r, "projects");
  ASSERT_TRUE(r.started) << r.failure << "\n" << r.Logs();
  bool ok = false;
  StopAtEnd cleanup{r, ok};
  Client run{r};
  auto ws = zeltest::WsClient::Dial(r.httpPort, std::string(kBase) + "/ws?client-type=0");
  ASSERT_TRUE(ws.ok());
  Frames t{std::move(*ws)};

  for (Device* d : {a->get(), b->get(), c->get()}) d->SetAnswerSearch(true);
  ASSERT_TRUE(zeltest::Eventually([&] { return run.Call("GET", "/device-list").data.AsArray().size() == 3; }, 10s))
      << r.Logs();
  for (Device* d : {a->get(), b->get(), c->get()}) {
    ASSERT_TRUE(d->WaitLinks(1, 10s)) << d->options().sn;
    // Asked for its project when it came online.
    EXPECT_TRUE(d->WaitFor([](const auto& q) { return q.method == "GET" && q.path == "/tessil/v1/project-file"; }, 5s));
  }

  const fs::path files = r.dir / "files";
  ProjectChanges(run, **a, **b, **c);
  ExportAndImport(run, files, t, **a, **b, **c);
  LogExport(run, r, files, **a, **b, **c);
  RouteFailures(run);

  ok = !::testing::Test::HasFailure();
  for (Device* d : {a->get(), b->get(), c->get()}) d->Stop();
}

}  // namespace
}  // namespace corvane_run
