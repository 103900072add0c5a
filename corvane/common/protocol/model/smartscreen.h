// The smart-screen window with its sources, static pictures and layout, the
// MVR selection and the time code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "zel/record.h"

namespace corvane::protocol::model {

// ---- Smart screen and MVR ------------------------------------------------------

// One smart-screen source.
struct Source {
  int64_t SourceID = 0;
  int64_t State = 0;
  int64_t Selected = 0;

  bool operator==(const Source&) const = default;
  static constexpr std::string_view TypeName = "model.Source";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("SourceID", &Source::SourceID, "sourceId"),
        zel::Field("State", &Source::State, "status"),
        zel::Field("Selected", &Source::Selected, "selected"),
    };
  }
};

struct Slide {
  int64_t SlidingDirection = 0;

  bool operator==(const Slide&) const = default;
  static constexpr std::string_view TypeName = "model.Slide";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("SlidingDirection", &Slide::SlidingDirection, "slidingDirection")};
  }
};

// One uploaded picture: `ServicePath` is the address under which it is
// served, `AbsolutePath` its file.
struct StaticPicture {
  int64_t ID = 0;
  int64_t Order = 0;
  std::string ServicePath;
  std::string AbsolutePath;

  bool operator==(const StaticPicture&) const = default;
  static constexpr std::string_view TypeName = "model.StaticPicture";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &StaticPicture::ID, "id"),
        zel::Field("Order", &StaticPicture::Order, "order"),
        zel::Field("ServicePath", &StaticPicture::ServicePath, "path", zel::OmitEmpty),
        zel::Field("AbsolutePath", &StaticPicture::AbsolutePath, "-"),
    };
  }
};

// The picture carousel.
struct PollingSetting {
  int64_t Enable = 0;
  int64_t SwitchingSpeed = 0;
  int64_t SwitchingEffect = 0;

  bool operator==(const PollingSetting&) const = default;
  static constexpr std::string_view TypeName = "model.PollingSetting";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Enable", &PollingSetting::Enable, "enable"),
        zel::Field("SwitchingSpeed", &PollingSetting::SwitchingSpeed, "switchingSpeed"),
        zel::Field("SwitchingEffect", &PollingSetting::SwitchingEffect, "switchingEffect"),
    };
  }
};

struct StaticPictureDisplayInfo {
  int64_t StartID = 0;
  model::PollingSetting PollingSetting;
  zel::List<StaticPicture> PictureList;

  bool operator==(const StaticPictureDisplayInfo&) const = default;
  static constexpr std::string_view TypeName = "model.StaticPictureDisplayInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("StartID", &StaticPictureDisplayInfo::StartID, "startId"),
        zel::Field("PollingSetting", &StaticPictureDisplayInfo::PollingSetting, "pollingSetting"),
        zel::Field("PictureList", &StaticPictureDisplayInfo::PictureList, "pictureList"),
    };
  }
};

// A window's rectangle.
struct ReqResolution {
  int64_t X = 0;
  int64_t Y = 0;
  int64_t W = 0;
  int64_t H = 0;

  bool operator==(const ReqResolution&) const = default;
  static constexpr std::string_view TypeName = "model.ReqResolution";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("X", &ReqResolution::X, "x"),
        zel::Field("Y", &ReqResolution::Y, "y"),
        zel::Field("W", &ReqResolution::W, "w"),
        zel::Field("H", &ReqResolution::H, "h"),
    };
  }
};

// A window's switch and rectangle.
struct LayerParam {
  int64_t Enable = 0;
  ReqResolution Layout;

  bool operator==(const LayerParam&) const = default;
  static constexpr std::string_view TypeName = "model.LayerParam";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Enable", &LayerParam::Enable, "enable"),
        zel::Field("Layout", &LayerParam::Layout, "layout"),
    };
  }
};

// The console's screens.
inline constexpr int64_t HairtailScreenOneIndex = 0;
inline constexpr int64_t HairtailScreenTwoIndex = 1;
inline constexpr int64_t HairtailScreenThreeIndex = 2;
inline constexpr int64_t SmartScreenIndex = 3;
// MVR sources.
inline constexpr int64_t MVROneSourceID = 0;
inline constexpr int64_t MVRTwoSourceID = 1;
inline constexpr int64_t HDMISourceID = 2;
// Enabled sources.
inline constexpr int64_t NoEnableSource = 0;
inline constexpr int64_t OneEnableSource = 1;
inline constexpr int64_t TwoEnableSource = 2;
// Layout.
inline constexpr int64_t OpenScreenLayout = 1;
inline constexpr int64_t CloseScreenLayout = 0;
// MVR selection.
inline constexpr int64_t NoMVR = -1;
inline constexpr int64_t MVR1 = 0;
inline constexpr int64_t MVR2 = 1;
inline constexpr int64_t HDMI = 2;
inline constexpr int64_t CloseMVR = 3;

// ---- Time code -------------------------------------------------------------------

struct TimeCodeStartEndTime {
  std::string StartTime;
  std::string EndTime;

  bool operator==(const TimeCodeStartEndTime&) const = default;
  static constexpr std::string_view TypeName = "model.TimeCodeStartEndTime";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("StartTime", &TimeCodeStartEndTime::StartTime, "startTime"),
        zel::Field("EndTime", &TimeCodeStartEndTime::EndTime, "endTime"),
    };
  }
};

struct TimeCodeMemoryAttribute {
  std::string UserBit;
  int64_t IsFrameDisplay = 0;
  int64_t IsKeepOutput = 0;

  bool operator==(const TimeCodeMemoryAttribute&) const = default;
  static constexpr std::string_view TypeName = "model.TimeCodeMemoryAttribute";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("UserBit", &TimeCodeMemoryAttribute::UserBit, "userBit"),
        zel::Field("IsFrameDisplay", &TimeCodeMemoryAttribute::IsFrameDisplay, "isFrameDisplay"),
        zel::Field("IsKeepOutput", &TimeCodeMemoryAttribute::IsKeepOutput, "isKeepOutput"),
    };
  }
};

struct TimeCodeTime {
  std::string CurrentTime;
  int64_t SourceStatus = 0;

  bool operator==(const TimeCodeTime&) const = default;
  static constexpr std::string_view TypeName = "model.TimeCodeTime";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("CurrentTime", &TimeCodeTime::CurrentTime, "time"),
        zel::Field("SourceStatus", &TimeCodeTime::SourceStatus, "sourceStatus"),
    };
  }
};

// The time-code setting and state, written as one flat object.
struct TimeCodeInfo {
  int64_t SelectedSource = 0;
  int64_t State = 0;
  int64_t FPS = 0;
  int64_t Output = 0;
  std::string CaptureTime;
  model::TimeCodeStartEndTime TimeCodeStartEndTime;
  model::TimeCodeMemoryAttribute TimeCodeMemoryAttribute;
  model::TimeCodeTime TimeCodeTime;

  bool operator==(const TimeCodeInfo&) const = default;
  static constexpr std::string_view TypeName = "model.TimeCodeInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("SelectedSource", &TimeCodeInfo::SelectedSource, "selectedSource"),
        zel::Field("State", &TimeCodeInfo::State, "state"),
        zel::Field("FPS", &TimeCodeInfo::FPS, "fps"),
        zel::Field("Output", &TimeCodeInfo::Output, "-"),
        zel::Field("CaptureTime", &TimeCodeInfo::CaptureTime, "captureTime"),
        zel::Embed("TimeCodeStartEndTime", &TimeCodeInfo::TimeCodeStartEndTime),
        zel::Embed("TimeCodeMemoryAttribute", &TimeCodeInfo::TimeCodeMemoryAttribute),
        zel::Embed("TimeCodeTime", &TimeCodeInfo::TimeCodeTime),
    };
  }
};

// Time-code sources and frame rates of the settings. (The key display states
// of the same names in package key are other values.)
inline constexpr int64_t TimeCodeSourceLTC = 0;
inline constexpr int64_t TimeCodeSourceMTC = 1;
inline constexpr int64_t TimeCodeSourceUSB = 2;
inline constexpr int64_t TimeCodeSourceGEN = 3;
inline constexpr int64_t TimeCodeFPS24 = 0;
inline constexpr int64_t TimeCodeFPS25 = 1;
inline constexpr int64_t TimeCodeFPS2997 = 2;
inline constexpr int64_t TimeCodeFPS30 = 3;

}  // namespace corvane::protocol::model
