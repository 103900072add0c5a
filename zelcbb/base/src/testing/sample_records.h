// Records that exercise every kind of field, shared by the unit tests and
// the JSON fuzz target.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zel/record.h"

namespace model {

struct Base {
  int64_t ID = 0;
  std::string Kind;
  bool operator==(const Base&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("ID", &Base::ID, "id"), zel::Field("Kind", &Base::Kind, "kind")};
  }
};

struct LightItem {
  static constexpr std::string_view TypeName = "model.LightItem";
  int32_t R = 0;
  std::string Name;
  bool operator==(const LightItem&) const = default;
  static constexpr auto Fields() {
    return std::tuple{zel::Field("R", &LightItem::R, "r"),
                      zel::Field("Name", &LightItem::Name, "name")};
  }
};

enum class Mode : int32_t { Off = 0, On = 1 };

struct Light {
  int64_t Index = 0;
  std::string Name;
  zel::List<LightItem> Items;
  zel::Bytes Data;
  std::optional<int32_t> Level;
  Base Common;
  bool operator==(const Light&) const = default;
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Index", &Light::Index, "index"),
        zel::Field("Name", &Light::Name, "name", zel::OmitEmpty),
        zel::Field("Items", &Light::Items, "items"),
        zel::Field("Data", &Light::Data, "data"),
        zel::Field("Level", &Light::Level, "level"),
        zel::Embed("Common", &Light::Common),
    };
  }
};

struct Kinds {
  uint8_t U8 = 0;
  int32_t I32 = 0;
  uint64_t U64 = 0;
  double F64 = 0;
  float F32 = 0;
  bool On = false;
  Mode M = Mode::Off;
  std::array<uint8_t, 3> Mac{};
  std::map<std::string, int> ByName;
  std::map<int, std::string> ByNumber;
  zel::json::Value Any;
  zel::List<std::string> Texts;
  std::string Secret;
  std::string NoTag;
  std::chrono::nanoseconds Wait{0};
  std::optional<LightItem> Extra;
  std::vector<std::string> Plain;
  bool operator==(const Kinds&) const = default;
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("U8", &Kinds::U8, "u8"),         zel::Field("I32", &Kinds::I32, "i32"),
        zel::Field("U64", &Kinds::U64, "u64"),      zel::Field("F64", &Kinds::F64, "f64"),
        zel::Field("F32", &Kinds::F32, "f32"),      zel::Field("On", &Kinds::On, "on"),
        zel::Field("M", &Kinds::M, "m"),            zel::Field("Mac", &Kinds::Mac, "mac"),
        zel::Field("ByName", &Kinds::ByName, "byName"),
        zel::Field("ByNumber", &Kinds::ByNumber, "byNumber"),
        zel::Field("Any", &Kinds::Any, "any"),      zel::Field("Texts", &Kinds::Texts, "texts"),
        zel::Field("Secret", &Kinds::Secret, "-"),  zel::Field("NoTag", &Kinds::NoTag),
        zel::Field("Wait", &Kinds::Wait, "wait"),
        zel::Field("Extra", &Kinds::Extra, "extra", zel::OmitEmpty),
        zel::Field("Plain", &Kinds::Plain, "plain", zel::OmitEmpty),
    };
  }
};

}  // namespace model
