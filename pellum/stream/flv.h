// FLV output of H.264 video: the file header with the AVC sequence header,
// and one tag per packet, as a web player reads them from a WebSocket.
//
//   auto config = pellum::stream::flv::AvcConfig(extradata);   // Annex-B or avcC in, avcC out
//   std::string head = pellum::stream::flv::Header(*config);   // header + sequence-header tag
//   std::string tag = pellum::stream::flv::VideoTag(true, 40, 0, pellum::stream::flv::ToLengthPrefixed(au));
//
// Every tag is followed by its previous-tag size, so the concatenation of
// the messages is a valid FLV file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zel/result.h"

namespace pellum::stream::flv {

// The NAL units of an Annex-B byte stream (start codes 00 00 01 or
// 00 00 00 01), without their start codes; empty units are skipped.
std::vector<std::string_view> SplitAnnexB(std::string_view data);
// True when the data begins with an Annex-B start code.
bool IsAnnexB(std::string_view data);

// An AVCDecoderConfigurationRecord from codec data: an avcC record is
// returned as it is; Annex-B data must hold an SPS (type 7) and a PPS
// (type 8). Error "format not sps or pps" otherwise.
zel::Result<std::string> AvcConfig(std::string_view extradata);
// The record from SPS and PPS units.
zel::Result<std::string> AvcConfigFrom(std::string_view sps, std::string_view pps);

// A packet's NAL units with 4-byte big-endian lengths (what an AVC tag
// carries); data already in that form is returned unchanged.
std::string ToLengthPrefixed(std::string_view data);

// The 9-byte file header (video only), the previous-tag size 0 and the AVC
// sequence-header tag.
std::string Header(std::string_view avcConfig);
// One video tag: frame type 1 (key frame) or 2, codec 7 (AVC), packet type
// 1 (NAL units), the composition time and the timestamp in milliseconds.
std::string VideoTag(bool keyFrame, uint32_t timestampMs, int32_t compositionMs, std::string_view nalus);

}  // namespace pellum::stream::flv
