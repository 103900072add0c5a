#include "pellum/stream/flv.h"

namespace pellum::stream::flv {

namespace {

void Put8(std::string& s, uint32_t v) { s.push_back(static_cast<char>(v & 0xFF)); }
void Put16(std::string& s, uint32_t v) {
  Put8(s, v >> 8);
  Put8(s, v);
}
void Put24(std::string& s, uint32_t v) {
  Put8(s, v >> 16);
  Put16(s, v);
}
void Put32(std::string& s, uint32_t v) {
  Put8(s, v >> 24);
  Put24(s, v);
}

// Start code length at `i` (3 or 4), 0 when none.
size_t StartCodeAt(std::string_view d, size_t i) {
  if (i + 3 <= d.size() && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return 3;
  if (i + 4 <= d.size() && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && d[i + 3] == 1) return 4;
  return 0;
}

// One tag with its previous-tag size.
std::string Tag(uint8_t type, uint32_t timestampMs, std::string_view body) {
  std::string t;
  t.reserve(11 + body.size() + 4);
  Put8(t, type);
  Put24(t, static_cast<uint32_t>(body.size()));
  Put24(t, timestampMs & 0xFFFFFF);
  Put8(t, timestampMs >> 24);
  Put24(t, 0);  // stream id
  t.append(body);
  Put32(t, static_cast<uint32_t>(11 + body.size()));
  return t;
}

}  // namespace

bool IsAnnexB(std::string_view data) { return StartCodeAt(data, 0) != 0; }

std::vector<std::string_view> SplitAnnexB(std::string_view d) {
  std::vector<std::string_view> out;
  size_t i = 0;
  size_t start = std::string_view::npos;
  while (i < d.size()) {
    size_t sc = (i + 2 < d.size() && d[i] == 0 && d[i + 1] == 0) ? StartCodeAt(d, i) : 0;
    if (sc != 0) {
      if (start != std::string_view::npos && i > start) out.push_back(d.substr(start, i - start));
      i += sc;
      start = i;
      continue;
    }
    ++i;
  }
  if (start != std::string_view::npos && start < d.size()) out.push_back(d.substr(start));
  // Trailing zero bytes belong to the next start code, not to the unit.
  for (auto& u : out) {
    while (!u.empty() && u.back() == 0) u.remove_suffix(1);
  }
  std::erase_if(out, [](std::string_view u) { return u.empty(); });
  return out;
}

zel::Result<std::string> AvcConfigFrom(std::string_view sps, std::string_view pps) {
  if (sps.size() < 4 || pps.empty() || sps.size() > 0xFFFF || pps.size() > 0xFFFF)
    return zel::Error("format not sps or pps");
  std::string c;
  Put8(c, 1);                                    // version
  Put8(c, static_cast<uint8_t>(sps[1]));         // profile
  Put8(c, static_cast<uint8_t>(sps[2]));         // profile compatibility
  Put8(c, static_cast<uint8_t>(sps[3]));         // level
  Put8(c, 0xFF);                                 // 4-byte NAL lengths
  Put8(c, 0xE1);                                 // one SPS
  Put16(c, static_cast<uint32_t>(sps.size()));
  c.append(sps);
  Put8(c, 1);                                    // one PPS
  Put16(c, static_cast<uint32_t>(pps.size()));
  c.append(pps);
  return c;
}

zel::Result<std::string> AvcConfig(std::string_view extradata) {
  if (!extradata.empty() && extradata[0] == 1 && !IsAnnexB(extradata)) {
    if (extradata.size() < 7) return zel::Error("format not sps or pps");
    return std::string(extradata);
  }
  std::string_view sps, pps;
  for (std::string_view u : SplitAnnexB(extradata)) {
    const int type = static_cast<uint8_t>(u[0]) & 0x1F;
    if (type == 7 && sps.empty()) sps = u;
    if (type == 8 && pps.empty()) pps = u;
  }
  return AvcConfigFrom(sps, pps);
}

std::string ToLengthPrefixed(std::string_view data) {
  if (!IsAnnexB(data)) return std::string(data);
  std::string out;
  out.reserve(data.size() + 16);
  for (std::string_view u : SplitAnnexB(data)) {
    Put32(out, static_cast<uint32_t>(u.size()));
    out.append(u);
  }
  return out;
}

std::string Header(std::string_view avcConfig) {
  std::string h = "FLV";
  Put8(h, 1);     // version
  Put8(h, 0x01);  // video only
  Put32(h, 9);    // data offset
  Put32(h, 0);    // previous-tag size 0
  std::string body;
  Put8(body, (1 << 4) | 7);  // key frame, AVC
  Put8(body, 0);             // sequence header
  Put24(body, 0);            // composition time
  body.append(avcConfig);
  h += Tag(9, 0, body);
  return h;
}

std::string VideoTag(bool keyFrame, uint32_t timestampMs, int32_t compositionMs, std::string_view nalus) {
  std::string body;
  body.reserve(5 + nalus.size());
  Put8(body, ((keyFrame ? 1 : 2) << 4) | 7);
  Put8(body, 1);  // NAL units
  Put24(body, static_cast<uint32_t>(compositionMs) & 0xFFFFFF);
  body.append(nalus);
  return Tag(9, timestampMs, body);
}

}  // namespace pellum::stream::flv
