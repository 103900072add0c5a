// Deep comparison, deep copy and text of the values held in the data center.
//
// The memory store keeps its own copies of the values it is given and sends
// a change event only when a value really changed. Values arrive as
// zel::Any, so the store learns how to compare, copy and print a type from
// this registry. The records of the memory-store tags are registered by the
// data center; a component that stores a value of another type registers
// it once before its first write:
//
//   corvane::datacenter::api::RegisterValueType<MyRecord>();
//
// A value of a type nobody registered is kept as a plain copy and counts as
// changed at every write (each write sends its event).
#pragma once

#include <string>
#include <typeindex>

#include "corvane/common/util/deepcopy/deepcopy.h"
#include "zel/any.h"
#include "zel/format.h"

namespace corvane::datacenter::api {

struct ValueOps {
  bool (*equal)(const zel::Any&, const zel::Any&) = nullptr;  // both hold the type
  zel::Any (*copy)(const zel::Any&) = nullptr;
  std::string (*text)(const zel::Any&, char verb, bool plus, bool sharp) = nullptr;
};

void RegisterValueOps(std::type_index type, ValueOps ops);

template <class T>
void RegisterValueType() {
  ValueOps ops;
  if constexpr (requires(const T& a, const T& b) { a == b; }) {
    ops.equal = [](const zel::Any& a, const zel::Any& b) {
      return *zel::AnyCast<T>(a) == *zel::AnyCast<T>(b);
    };
  }
  ops.copy = [](const zel::Any& v) {
    return zel::Any(corvane::util::deepcopy::Copy(*zel::AnyCast<T>(v)));
  };
  if constexpr (requires(const T& v, std::string& out, const zel::FormatSpec& s) {
                  zel::Formatter<T>::Append(out, v, s);
                }) {
    ops.text = [](const zel::Any& v, char verb, bool plus, bool sharp) {
      std::string out;
      zel::FormatSpec spec;
      spec.verb = verb;
      spec.plus = plus;
      spec.sharp = sharp;
      zel::Formatter<T>::Append(out, *zel::AnyCast<T>(v), spec);
      return out;
    };
  }
  RegisterValueOps(std::type_index(typeid(T)), ops);
}

// Same type and equal contents; two empty values are equal. A type without a
// registered comparison never equals anything but the empty value.
bool DeepEqual(const zel::Any& a, const zel::Any& b);
// An independent copy (a plain copy for types not registered).
zel::Any DeepCopy(const zel::Any& v);
// The value printed with a format verb ("%v" "%+v" "%#v"); "<nil>" for an
// empty value, the type name in brackets for a type that cannot print.
std::string ValueText(const zel::Any& v, std::string_view verb = "%v");

// A list of keys printed as [k1 k2].
std::string KeysText(const std::vector<zel::Any>& keys);

}  // namespace corvane::datacenter::api
