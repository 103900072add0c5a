// General named values, the data-change message, client types and the
// envelope records shared by the main program's components.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "zel/record.h"

namespace corvane::protocol::model {

// Tri-state flags.
inline constexpr int64_t ALL = 0;
inline constexpr int64_t True = 1;
inline constexpr int64_t False = 2;

inline constexpr int64_t Enable = 1;
inline constexpr int64_t Disable = 0;
inline constexpr int64_t Support = 1;
inline constexpr int64_t Unsupported = 0;
inline constexpr int64_t Online = 1;
inline constexpr int64_t Offline = 0;
// Device-list filters.
inline constexpr int64_t AllState = 0;
inline constexpr int64_t OnlineState = 1;
inline constexpr int64_t OfflineState = 2;

inline constexpr int64_t InvalidID = -1;

// Paging: the first page, and the page size when none is given.
inline constexpr int64_t PageIndex = 1;
inline constexpr int64_t DefaultPageIndex = 1;
inline constexpr int64_t PageLimit = 100;

// HTTP to managed devices: time-out of one request in milliseconds, and the
// idle connections kept per device.
inline constexpr int64_t HTTPReqTimeout = 2000;
inline constexpr int64_t MaxIdleConnsPerHost = 16;

// Device discovery.
inline constexpr int64_t BroadcastPort = 5600;
inline constexpr uint32_t DeviceDiscoveryCmdCode = 0x10001;
inline constexpr int64_t TLVResponseOfSingle = 1;

// What happened to a data-center value (DataCenterChangeMsg, in
// data_change.h).
enum class DataCenterEventType : uint8_t {
  Add = 1,
  Update = 2,
  Delete = 3,
};
using enum DataCenterEventType;

// The kind of a WebSocket client, from the query "client-type".
enum class ClientType : int64_t {
  InvalidClientType = -1,
  TessilPC = 0,
  Calibration = 1,
  TessilTrellum = 2,
  SmartScreen = 3,
  VrqTool = 4,
  Ostrand = 5,
  Saltrip = 6,
  Mirelk = 7,
  LumericPC = 8,
  LumericTrellum = 9,
};
using enum ClientType;

// One message as carried in a uniform frame. On encoding `Data` is the value
// whose JSON becomes the data TLV; on decoding it holds the data TLV's user
// data as a byte string (the JSON text, not parsed).
struct DataChangeWarp {
  std::string Source;
  int64_t Seq = 0;
  zel::json::Value Data;
  uint32_t Tag = 0;
  std::string SN;

  bool operator==(const DataChangeWarp&) const = default;
  static constexpr std::string_view TypeName = "model.DataChangeWarp";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Source", &DataChangeWarp::Source, "source"),
        zel::Field("Seq", &DataChangeWarp::Seq, "seq"),
        zel::Field("Data", &DataChangeWarp::Data, "data"),
        zel::Field("Tag", &DataChangeWarp::Tag, "tag"),
        zel::Field("SN", &DataChangeWarp::SN, "sn"),
    };
  }
};

// The paging part of list answers, embedded in the list records.
struct PageData {
  int64_t Count = 0;
  int64_t Page = 0;
  int64_t TotalCount = 0;
  int64_t TotalPage = 0;

  bool operator==(const PageData&) const = default;
  static constexpr std::string_view TypeName = "model.PageData";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Count", &PageData::Count, "count"),
        zel::Field("Page", &PageData::Page, "page"),
        zel::Field("TotalCount", &PageData::TotalCount, "totalCount"),
        zel::Field("TotalPage", &PageData::TotalPage, "totalPage"),
    };
  }
};

// The reply envelope of a managed device's server.
struct DravikRsp {
  int64_t Code = 0;
  std::string Message;
  zel::json::Value Data;

  bool operator==(const DravikRsp&) const = default;
  static constexpr std::string_view TypeName = "model.DravikRsp";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Code", &DravikRsp::Code, "code"),
        zel::Field("Message", &DravikRsp::Message, "message"),
        zel::Field("Data", &DravikRsp::Data, "data"),
    };
  }
};

}  // namespace corvane::protocol::model
