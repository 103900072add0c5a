#pragma once

#include <string_view>

namespace demo::store::api {

constexpr std::string_view ComponentID = "go.demo.store";
constexpr std::string_view ObjectName = "store";

class IStore {
 public:
  virtual ~IStore() = default;
};

}  // namespace demo::store::api
