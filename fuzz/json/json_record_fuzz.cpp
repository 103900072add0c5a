// Outside JSON into a record with every kind of field, and into a Value.
// Checks: no crash; whatever reads as a Value writes as JSON that reads back
// to the same Value; a record written and read back is unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "testing/sample_records.h"
#include "zel/json.h"

namespace {

// Reads the text into a fresh T; whatever was read must write and read back
// unchanged (NaN cannot come from JSON text, so writing never fails).
template <class T>
void CheckRecord(std::string_view text, bool parsed) {
  T rec;
  const zel::Error err = zel::json::Unmarshal(text, rec);
  if (parsed != !err && !err.Text().starts_with("json: cannot unmarshal") &&
      !err.Text().starts_with("illegal base64")) {
    std::abort();  // a syntax error from one path must be one from the other
  }
  (void)zel::Format("%v %+v %#v", rec, rec, rec);
  zel::Result<std::string> out = zel::json::TryMarshal(rec);
  if (!out.ok()) std::abort();
  T back;
  if (zel::json::Unmarshal(*out, back)) std::abort();
  if (zel::json::Marshal(back) != *out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  zel::Result<zel::json::Value> v = zel::json::Parse(text);
  if (v.ok()) {
    const std::string once = zel::json::Marshal(*v);
    zel::Result<zel::json::Value> again = zel::json::Parse(once);
    if (!again.ok() || zel::json::Marshal(*again) != once) std::abort();
  }

  CheckRecord<model::Light>(text, v.ok());
  CheckRecord<model::Kinds>(text, v.ok());
  return 0;
}
