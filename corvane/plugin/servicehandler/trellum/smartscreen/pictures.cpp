// The static pictures of the smart screen: files under the configured
// directory with GUID names, their rows (order 1..n) and the polling row in
// the user database.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "corvane/common/protocol/config/system.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/userdata.h"
#include "corvane/plugin/servicehandler/trellum/mvr/report.h"
#include "corvane/plugin/servicehandler/trellum/smartscreen/smartscreen.h"
#include "zel/json.h"

namespace corvane::servicehandler::trellum::smartscreen {
namespace {

namespace tag = datacenter::api::tag;
namespace fs = std::filesystem;
using PictureList = std::vector<model::StaticPicture>;

constexpr char kServicePath[] = "static/smartscreen/staticpicture/";
constexpr int64_t kDefaultSpeed = 5;

std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

bool AcceptedName(const std::string& name) {
  const std::string lower = Lower(name);
  for (const char* ending : {".png", ".bmp", ".jpg", ".jpeg"}) {
    const std::string e(ending);
    if (lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0)
      return true;
  }
  return false;
}

// Writes `content` to a new file at `path` (rw-r--r--).
zel::Error WriteNew(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return zel::Errorf("create file %s failed: %s", path, std::strerror(errno));
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      zel::Error err = zel::Errorf("copy file %s to %s failed: %s", "upload", path, std::strerror(errno));
      ::close(fd);
      return err;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    return zel::Errorf("copy file %s to %s failed: %s", "upload", path, std::strerror(errno));
  }
  return {};
}

}  // namespace

void Pictures::Start() {
  auto cfg = c_.dataCenter->GetData(tag::DataCenterSystemConfigRuntimeConfig);
  const auto* sys = cfg.ok() ? zel::AnyCast<protocol::config::SystemConfig>(*cfg) : nullptr;
  if (sys == nullptr) {
    c_.logger->Error(
        "get data [tag.DataCenterSystemConfigRuntimeConfig] failed when initPictureDb, err: %s",
        cfg.ok() ? std::string("not a SystemConfig") : cfg.error().Text());
    staticPicturePath_ = kServicePath;
  } else {
    staticPicturePath_ = sys->ConfigPath.SmartScreenStaticPicturePath;
  }
  std::error_code ec;
  fs::create_directories(staticPicturePath_, ec);
  if (!ec) {
    fs::permissions(staticPicturePath_,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
  }
  if (ec) c_.logger->Error("init smart screen static picture db failed");

  auto polling = c_.dataCenter->GetData(tag::DataCenterSmartScreenStaticPicturePollingSetting);
  if (!polling.ok() &&
      polling.error().Is(datacenter::manager::internal::userdata::ErrRecordNotFound)) {
    model::StaticPictureDisplayInfo info;
    info.PollingSetting.SwitchingSpeed = kDefaultSpeed;
    auto set = c_.dataCenter->SetData(tag::DataCenterSmartScreenStaticPicturePollingSetting,
                                      zel::Any(info));
    if (!set.ok()) c_.logger->Error("init smart screen static picture db failed: %v", set.error());
  }
}

zel::Result<PictureList> Pictures::pictures(std::vector<int64_t> ids) {
  auto got = c_.dataCenter->GetData(tag::DataCenterSmartScreenStaticPictureList, {zel::Any(std::move(ids))});
  if (!got.ok()) {
    zel::Error err = zel::Errorf("get data tag.DataCenterSmartScreenStaticPictureList failed: %s",
                                 got.error().Text());
    c_.logger->Error("%v", err);
    return got.error();
  }
  const auto* list = zel::AnyCast<PictureList>(*got);
  if (list == nullptr) return zel::Error("assert failed: picturesItf.([]model.StaticPicture)");
  return *list;
}

zel::Result<model::StaticPictureDisplayInfo> Pictures::displayInfo() {
  auto got = c_.dataCenter->GetData(tag::DataCenterSmartScreenStaticPicturePollingSetting);
  if (!got.ok()) {
    c_.logger->Error("get data tag.DataCenterSmartScreenStaticPicturePollingSetting failed");
    return got.error();
  }
  const auto* stored = zel::AnyCast<model::StaticPictureDisplayInfo>(*got);
  if (stored == nullptr) {
    return zel::Error("assert failed: picturesDisplayInfoItf.(model.StaticPictureDisplayInfo)");
  }
  model::StaticPictureDisplayInfo info = *stored;
  auto list = pictures({});
  if (!list.ok()) return list.error();
  info.PictureList.assign(list->begin(), list->end());
  return info;
}

zel::Error Pictures::updateStartID(int64_t id) {
  auto got = c_.dataCenter->GetData(tag::DataCenterSmartScreenStaticPicturePollingSetting);
  if (!got.ok()) return got.error();
  const auto* stored = zel::AnyCast<model::StaticPictureDisplayInfo>(*got);
  if (stored == nullptr) {
    return zel::Error("assert failed: picturesDisplayInfoItf.(model.StaticPictureDisplayInfo)");
  }
  model::StaticPictureDisplayInfo info;
  info.StartID = id;
  info.PollingSetting = stored->PollingSetting;
  auto set = c_.dataCenter->SetData(tag::DataCenterSmartScreenStaticPicturePollingSetting, zel::Any(info));
  if (!set.ok()) {
    c_.logger->Error("set data tag.DataCenterSmartScreenStaticPicturePollingSetting failed: %s",
                     set.error().Text());
    return set.error();
  }
  return {};
}

zel::Error Pictures::resetStartID() {
  auto list = pictures({});
  if (!list.ok()) return list.error();
  if (list->empty()) return {};
  return updateStartID(list->front().ID);
}

void Pictures::pushDisplayInfo() {
  auto info = displayInfo();
  model::StaticPictureDisplayInfo data = info.ok() ? *info : model::StaticPictureDisplayInfo{};
  if (zel::Error err = mvr::Push(c_.pusher, api::TagPictureDisplay, zel::json::ToValue(data))) {
    c_.logger->Error("push static picture display info failed, err: %v", err);
  }
}

// ---- Commands --------------------------------------------------------------------

zel::Reply Pictures::getStaticPictureInfo(const zel::IMessage&) {
  auto info = displayInfo();
  if (!info.ok()) return zel::ReplyError(info.error());
  return zel::ReplyOk(*info);
}

zel::Error Pictures::storeUpload(const std::vector<api::UploadedFile>& files, PictureList& stored) {
  auto list = pictures({});
  if (!list.ok()) return list.error();
  int64_t order = static_cast<int64_t>(list->size());
  // The files first, under names of our own (the client's name gives only
  // its ending), then one row each. Any failure takes back what this upload
  // wrote: an upload stores all its pictures or none.
  std::vector<std::string> written;
  std::vector<int64_t> rows;
  auto undo = [&](const zel::Error& err) {
    if (!rows.empty()) {
      if (zel::Error e = c_.dataCenter->DeleteData(tag::DataCenterSmartScreenStaticPictureList,
                                                   {zel::Any(rows)})) {
        c_.logger->Error("delete rows of a failed upload failed: %s", e.Text());
      }
    }
    for (const auto& path : written) {
      std::error_code ec;
      fs::remove(path, ec);
    }
    stored.clear();
    return err;
  };
  boost::uuids::random_generator guid;
  for (const auto& file : files) {
    const std::string ext = file.Name.substr(file.Name.rfind('.') + 1);
    const std::string name = boost::uuids::to_string(guid()) + "." + ext;
    const std::string path = (fs::path(staticPicturePath_) / name).string();
    if (zel::Error err = WriteNew(path, file.Content)) {
      c_.logger->Error("%v", err);
      c_.logger->Error("savePicture failed: %s", err.Text());
      return undo(err);
    }
    written.push_back(path);
    model::StaticPicture picture{0, ++order, kServicePath + name, path};
    auto id = c_.dataCenter->SetData(tag::DataCenterSmartScreenStaticPictureList, zel::Any(picture));
    const int64_t* newID = id.ok() ? zel::AnyCast<int64_t>(*id) : nullptr;
    if (newID == nullptr) {
      zel::Error err = id.ok() ? zel::Error("store picture gave no id") : id.error();
      c_.logger->Error("get data failed: %s", err.Text());
      return undo(err);
    }
    rows.push_back(*newID);
    picture.ID = *newID;
    stored.push_back(picture);
  }
  if (zel::Error err = resetStartID()) {
    c_.logger->Error("upload static picturereset startId failed: %s", err.Text());
    return err;
  }
  return {};
}

zel::Reply Pictures::uploadStaticPicture(const zel::IMessage& msg) {
  const auto* files = zel::AnyCast<std::vector<api::UploadedFile>>(msg.GetData());
  if (files == nullptr) {
    zel::Error err("assert msg data to []*multipart.FileHeader failed");
    c_.logger->Error("%v", err);
    return zel::ReplyError(err);
  }
  for (const auto& f : *files) {
    if (!AcceptedName(f.Name)) return zel::ReplyError(zel::Errorf("unresolved filename: %s", f.Name));
  }
  PictureList stored;
  {
    std::lock_guard lock(listMu_);
    if (zel::Error err = storeUpload(*files, stored)) return zel::ReplyError(err);
  }
  pushDisplayInfo();
  return zel::ReplyOk(stored);
}

zel::Reply Pictures::delStaticPicture(const zel::IMessage& msg) {
  using IDs = std::map<std::string, std::vector<int64_t>>;
  const auto* req = zel::AnyCast<IDs>(msg.GetData());
  if (req == nullptr) {
    zel::Error err("assert message data to *map[string][]int failed");
    c_.logger->Error("%v", err);
    return zel::ReplyError(err);
  }
  auto it = req->find("ids");
  if (it == req->end() || it->second.empty()) {
    zel::Error err("missing ids parameter");
    c_.logger->Error("%v", err);
    return zel::ReplyError(err);
  }
  {
    std::lock_guard lock(listMu_);
    auto doomed = pictures(it->second);
    if (!doomed.ok()) return zel::ReplyError(doomed.error());
    // The rows go first: a file whose row is gone is never shown again, a
    // row without its file would be.
    if (zel::Error err = c_.dataCenter->DeleteData(tag::DataCenterSmartScreenStaticPictureList,
                                                   {zel::Any(it->second)})) {
      c_.logger->Error("delete data tag.DataCenterSmartScreenStaticPictureList failed: %s", err.Text());
      return zel::ReplyError(err);
    }
    for (const auto& p : *doomed) {
      std::error_code ec;
      if (!fs::remove(p.AbsolutePath, ec) || ec) {
        c_.logger->Error("remove file %s failed: %s", p.AbsolutePath,
                         ec ? ec.message() : std::string("no such file"));
      }
    }
    auto rest = pictures({});
    if (!rest.ok()) return zel::ReplyError(rest.error());
    for (size_t k = 0; k < rest->size(); ++k) {
      model::StaticPicture row;
      row.Order = static_cast<int64_t>(k) + 1;
      auto set = c_.dataCenter->SetData(tag::DataCenterSmartScreenStaticPictureList, zel::Any(row),
                                        {zel::Any((*rest)[k].ID)});
      if (!set.ok()) {
        c_.logger->Error(
            "set data [tag.DataCenterSmartScreenStaticPictureList] failed when delStaticPicture, err : %s",
            set.error().Text());
      }
    }
    if (zel::Error err = resetStartID()) {
      c_.logger->Error("delete static picture reset startId failed: %s", err.Text());
      return zel::ReplyError(err);
    }
  }
  pushDisplayInfo();
  return zel::ReplyOk(*req);
}

zel::Reply Pictures::setStaticPictureOrder(const zel::IMessage& msg) {
  const auto* req = zel::AnyCast<PictureList>(msg.GetData());
  if (req == nullptr) {
    zel::Error err("assert msg data to *[]model.StaticPicture failed");
    c_.logger->Error("%v", err);
    return zel::ReplyError(err);
  }
  if (req->empty()) return zel::ReplyOk();
  {
    std::lock_guard lock(listMu_);
    auto moved = pictures({req->front().ID});
    if (!moved.ok()) return zel::ReplyError(moved.error());
    const model::StaticPicture picture = moved->front();
    const int64_t o = picture.Order;
    const int64_t p = req->front().Order;
    auto all = pictures({});
    if (!all.ok()) return zel::ReplyError(all.error());
    const int64_t n = static_cast<int64_t>(all->size());
    if (p > n || p < 1) {
      zel::Error err = zel::Errorf("param is illegal, max order is %d", n);
      c_.logger->Error("%v", err);
      return zel::ReplyError(err);
    }
    for (const auto& other : *all) {
      int64_t order = other.Order;
      if (o < p && order > o && order <= p) {
        --order;
      } else if (o > p && order >= p && order < o) {
        ++order;
      } else {
        continue;
      }
      model::StaticPicture row;
      row.Order = order;
      auto set = c_.dataCenter->SetData(tag::DataCenterSmartScreenStaticPictureList, zel::Any(row),
                                        {zel::Any(other.ID)});
      if (!set.ok()) {
        c_.logger->Error("set data failed when setStaticPictureOrder, err : %s", set.error().Text());
      }
    }
    model::StaticPicture row = picture;
    row.Order = p;
    auto set = c_.dataCenter->SetData(tag::DataCenterSmartScreenStaticPictureList, zel::Any(row),
                                      {zel::Any(picture.ID)});
    if (!set.ok()) {
      c_.logger->Error(
          "set data [tag.DataCenterSmartScreenStaticPictureList] failed when setStaticPictureOrder, err : %s",
          set.error().Text());
    }
    if (zel::Error err = resetStartID()) {
      c_.logger->Error("set static picture orderreset startId failed: %s", err.Text());
      return zel::ReplyError(err);
    }
  }
  pushDisplayInfo();
  return zel::ReplyOk(*req);
}

zel::Reply Pictures::setStaticPicturePollingSetting(const zel::IMessage& msg) {
  const auto* setting = zel::AnyCast<model::PollingSetting>(msg.GetData());
  if (setting == nullptr) return zel::ReplyError(zel::Error("parse message data is not *model.PollingSetting"));
  {
    std::lock_guard lock(listMu_);
    model::StaticPictureDisplayInfo info;
    info.PollingSetting = *setting;
    auto set = c_.dataCenter->SetData(tag::DataCenterSmartScreenStaticPicturePollingSetting, zel::Any(info));
    if (!set.ok()) {
      c_.logger->Error("set data tag.DataCenterSmartScreenStaticPicturePollingSetting failed: %s",
                       set.error().Text());
      return zel::ReplyError(set.error());
    }
  }
  if (zel::Error err = mvr::Push(c_.pusher, api::TagPollingSetting, zel::json::ToValue(*setting))) {
    c_.logger->Error("push polling setting failed, err: %v", err);
  }
  return zel::ReplyOk(*setting);
}

zel::Reply Pictures::cutStaticPicture(const zel::IMessage& msg) {
  using ID = std::map<std::string, int64_t>;
  const auto* req = zel::AnyCast<ID>(msg.GetData());
  if (req == nullptr) {
    zel::Error err("assert msg data to *map[string]int failed");
    c_.logger->Error("%v", err);
    return zel::ReplyError(err);
  }
  auto it = req->find("id");
  if (it == req->end()) {
    zel::Error err("missing id parameter");
    c_.logger->Error("%v", err);
    return zel::ReplyError(err);
  }
  std::lock_guard lock(listMu_);
  if (zel::Error err = updateStartID(it->second)) return zel::ReplyError(err);
  return zel::ReplyOk(*req);
}

}  // namespace corvane::servicehandler::trellum::smartscreen
