// Date, time and time zone of the console PC.
#include <cctype>

#include "corvane/plugin/datacenter/api/values.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/userdata.h"
#include "corvane/plugin/servicehandler/trellum/system/internal/common.h"
#include "corvane/plugin/servicehandler/trellum/system/internal/datetime.h"
#include "corvane/plugin/servicehandler/trellum/system/system.h"
#include "platform/clock/localzone.h"

namespace corvane::servicehandler::trellum::system {

namespace tag = corvane::datacenter::api::tag;
namespace userdata = corvane::datacenter::manager::internal::userdata;
using internal::DataAs;
using internal::Fail;
using internal::Ok;

namespace internal {

zel::Result<ClockTime> ParseClockTime(std::string_view text) {
  auto bad = [text](std::string_view why) {
    return zel::Errorf("parsing time %q as \"15:04:05\": %s", text, why);
  };
  size_t i = 0;
  auto digits = [&](size_t min, size_t max, int& out) {
    size_t n = 0;
    out = 0;
    while (i < text.size() && n < max && std::isdigit(static_cast<unsigned char>(text[i]))) {
      out = out * 10 + (text[i] - '0');
      ++i;
      ++n;
    }
    return n >= min;
  };
  ClockTime t;
  if (!digits(1, 2, t.hour)) return bad("cannot parse hour");
  if (i >= text.size() || text[i] != ':') return bad("cannot parse minute");
  ++i;
  if (!digits(2, 2, t.minute)) return bad("cannot parse minute");
  if (i >= text.size() || text[i] != ':') return bad("cannot parse second");
  ++i;
  if (!digits(2, 2, t.second)) return bad("cannot parse second");
  if (i < text.size()) {
    if (text[i] != '.' && text[i] != ',') return bad("extra text after the seconds");
    ++i;
    int ignored = 0;
    if (i >= text.size()) return bad("extra text after the seconds");
    while (i < text.size()) {
      if (!digits(1, 9, ignored)) return bad("extra text after the seconds");
    }
  }
  if (t.hour > 23) return bad("hour out of range");
  if (t.minute > 59) return bad("minute out of range");
  if (t.second > 59) return bad("second out of range");
  return t;
}

zel::Result<DateAndTime> ParseDateAndTime(std::string_view text) {
  // yyyy-mm-dd hh:mm:ss
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
      text[13] != ':' || text[16] != ':') {
    return zel::Errorf("parsing time %q as \"2006-01-02 15:04:05\": cannot parse", text);
  }
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      return zel::Errorf("parsing time %q as \"2006-01-02 15:04:05\": cannot parse", text);
    }
  }
  auto num = [text](size_t at, size_t n) {
    int v = 0;
    for (size_t k = at; k < at + n; ++k) v = v * 10 + (text[k] - '0');
    return v;
  };
  DateAndTime dt;
  dt.date = std::string(text.substr(0, 10));
  dt.time = {num(11, 2), num(14, 2), num(17, 2)};
  if (!platform::clock::IsValidDate(dt.date) || dt.time.hour > 23 || dt.time.minute > 59 ||
      dt.time.second > 59) {
    return zel::Errorf("parsing time %q: value out of range", text);
  }
  return dt;
}

std::string TwoDigits(const ClockTime& t) {
  return zel::Format("%02d:%02d:%02d", t.hour, t.minute, t.second);
}

}  // namespace internal

zel::Result<config::TimeDevice> Manager::GetTimeConfig() {
  if (!DataCenter) return zel::Error("get time config from DataCenter is nil");
  auto data = DataCenter->GetData(tag::DataCenterTimeXMLConfig);
  if (!data.ok()) return zel::Errorf("get time config from DataCenter is error: %v", data.error());
  if (!data->has_value()) return zel::Error("get time config from DataCenter is nil");
  const auto* cfg = zel::AnyCast<config::TimeConfig>(*data);
  if (cfg == nullptr) return zel::Error("get time config from DataCenter is not config.TimeConfig");
  return cfg->Device;
}

zel::Result<config::Timezone> Manager::GetTimezoneByValue(int64_t id) {
  auto cfg = GetTimeConfig();
  if (!cfg.ok()) return cfg.error();
  for (const auto& tz : cfg->Timezones.Timezone) {
    if (tz.Id == id) return tz;
  }
  return zel::Errorf("time id %d not found in time config : %s", id,
                     internal::Text(cfg->Timezones));
}

zel::Reply Manager::SetDateTime(const zel::IMessage& message) {
  const auto* req = DataAs<model::DateTimeReq>(message);
  if (req == nullptr) {
    logger_->Error("setDateTime message data is not *model.DateTimeReq");
    return zel::Reply(zel::MakeReply(zel::kReplyFailed, corvane::protocol::response::EmptyData{}));
  }
  auto failed = [this](zel::Error err) {
    logger_->Error("setDateTime failed: %s", err.Text());
    return Fail(std::move(err));
  };

  if (!platform::clock::IsValidDate(req->Date)) {
    return failed(zel::Errorf("date %q is not a calendar date in the form yyyy-mm-dd", req->Date));
  }
  auto parsed = internal::ParseClockTime(req->Time);
  if (!parsed.ok()) {
    logger_->Error("setDateTimeExecCmd parse time failed. error %+v", parsed.error());
    return failed(zel::Errorf("time parse error:%v", parsed.error()));
  }
  auto zone = GetTimezoneByValue(req->Timezone);
  if (!zone.ok()) {
    logger_->Error("setDateTimeExecCmd get timezone failed. error %+v", zone.error());
    return failed(zone.error());
  }

  // The clock is set with whole seconds; the request's text is stored as it came.
  internal::ClockTime setTime = *parsed;
  if (req->HourMode == model::HourMode12 && req->Period == model::TimePeriodPM) {
    setTime.hour = (setTime.hour + 12) % 24;
    logger_->Info("setDateTime 12h PM newTimeStr: %s", internal::TwoDigits(setTime));
  }

  logger_->Info("set timezone time: %s", zone->Value);
  auto iana = platform::clock::IanaZoneForWindowsId(zone->Value);
  std::string ianaZone = iana.ok() ? *iana : zone->Value;
  const std::string zoneCmd = "set-timezone " + ianaZone;
  logger_->Info("set timezone cmdStr: %s", zoneCmd);
  zel::Error zerr = iana.ok() || zone->Value.find('/') != std::string::npos
                        ? platform_.systemTime->SetTimeZone(ianaZone)
                        : iana.error();
  if (zerr) {
    zel::Error err = zel::Errorf("set timezone failed , command is  %s  ,error %+v", zoneCmd, zerr);
    logger_->Error("%v", err);
    return failed(err);
  }

  const std::string dateCmd = "set-time '" + req->Date + " " + internal::TwoDigits(setTime) + "'";
  logger_->Info("set datetime cmdStr: %s", dateCmd);
  if (zel::Error derr = platform_.systemTime->SetDateTime(req->Date, internal::TwoDigits(setTime))) {
    zel::Error err = zel::Errorf("set datetime failed , command is  %s  ,error %+v", dateCmd, derr);
    logger_->Error("%v", err);
    return failed(err);
  }

  model::DateTimeReq stored = *req;
  auto saved = DataCenter ? DataCenter->SetData(tag::DataCenterTime, stored)
                          : zel::Result<zel::Any>(zel::Error("no data center"));
  if (!saved.ok()) {
    logger_->Error("saveDateTimeToDB set time to db failed. error %+v", saved.error());
    return failed(zel::Errorf("set data time to db error:%v", saved.error()));
  }

  platform::clock::SetFixedLocalZone("CST", req->Timezone * 3600);
  logger_->Info("after set timezone, now is %+v", platform::clock::LocalNowText());
  return Ok();
}

zel::Reply Manager::GetDateTime(const zel::IMessage&) {
  auto failed = [](zel::Error err) { return Fail(std::move(err)); };
  if (!DataCenter) return failed(zel::Error("get data center time error:no data center"));
  auto data = DataCenter->GetData(tag::DataCenterTime);
  if (!data.ok()) return failed(zel::Errorf("get data center time error:%+v", data.error()));
  const auto* stored = zel::AnyCast<model::Time>(*data);
  if (stored == nullptr) {
    return failed(zel::Errorf("get data from DataCenter is not model.Time , entity is %+v",
                              corvane::datacenter::api::ValueText(*data, "%+v")));
  }
  auto now = platform_.systemTime->Now();
  if (!now.ok()) {
    zel::Error err = zel::Errorf("callPowershell failed: %v", now.error());
    logger_->Error("%v", err);
    return failed(err);
  }
  logger_->Info("timeStr from powershell Get-Date: %+v ", *now);
  auto parsed = internal::ParseDateAndTime(*now);
  if (!parsed.ok()) {
    zel::Error err = zel::Errorf("parse time failed: %v", parsed.error());
    logger_->Error("%v", err);
    return failed(err);
  }
  logger_->Info("now is %+v", *now);

  model::Time out;
  out.ID = stored->ID;
  out.Timezone = stored->Timezone;
  out.HourMode = stored->HourMode;
  out.Date = parsed->date;
  internal::ClockTime shown = parsed->time;
  out.Period = model::TimePeriodAM;
  if (shown.hour > 12) {
    out.Period = model::TimePeriodPM;
    if (stored->HourMode == model::HourMode12) shown.hour -= 12;
  }
  out.TimeOfDay = internal::TwoDigits(shown);
  return Ok(out);
}

void Manager::InitTimeDb() {
  auto cfg = GetTimeConfig();
  if (!cfg.ok()) {
    logger_->Error("initTimeDb get time config failed. error %+v", cfg.error());
    return;
  }
  auto stored = DataCenter->GetData(tag::DataCenterTime);
  if (stored.ok() || !stored.error().Is(userdata::ErrRecordNotFound)) return;
  // A default that is no hour mode would be answered to every client as is.
  const int64_t mode = cfg->DefaultHourMode.Value;
  if (mode != static_cast<int64_t>(model::HourMode12) &&
      mode != static_cast<int64_t>(model::HourMode24)) {
    logger_->Error(
        "initTimeDb set time to db failed. error %+v",
        zel::Errorf("default hour mode %d is neither 0 (12-hour) nor 1 (24-hour)", mode));
    return;
  }
  model::DateTimeReq first;
  first.Timezone = cfg->Timezones.DefaultTimeZone;
  first.HourMode = static_cast<model::HourMode>(cfg->DefaultHourMode.Value);
  first.Period = model::TimePeriodAM;
  auto saved = DataCenter->SetData(tag::DataCenterTime, first);
  if (!saved.ok()) logger_->Error("initTimeDb set time to db failed. error %+v", saved.error());
}

}  // namespace corvane::servicehandler::trellum::system
