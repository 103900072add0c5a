#include "onvif/control/control.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "zel/xml.h"

namespace onvif::control {

namespace {

using client::Child;
using client::ChildText;

double Num(const std::string& text) {
  if (text.empty()) return 0;
  return std::strtod(text.c_str(), nullptr);
}

double AttrNum(const pugi::xml_node& n, const char* name) {
  return n ? n.attribute(name).as_double(0) : 0;
}

std::string Text(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

Range RangeOf(const pugi::xml_node& n) {
  return Range{Num(ChildText(n, "Min")), Num(ChildText(n, "Max"))};
}

std::string Element(std::string_view name, std::string_view value) {
  std::string out = "<";
  out.append(name).append(">").append(zel::EscapeXMLText(value)).append("</").append(name).append(">");
  return out;
}

std::string NumElement(std::string_view name, double v) { return Element(name, Text(v)); }

zel::Result<ImagingSettings> ParseImaging(const pugi::xml_node& reply) {
  pugi::xml_node s = Child(reply, "ImagingSettings");
  ImagingSettings out;
  pugi::xml_node e = Child(s, "Exposure");
  out.Exposure.Mode = ChildText(e, "Mode");
  out.Exposure.Priority = ChildText(e, "Priority");
  out.Exposure.MinExposureTime = Num(ChildText(e, "MinExposureTime"));
  out.Exposure.MaxExposureTime = Num(ChildText(e, "MaxExposureTime"));
  out.Exposure.MinGain = Num(ChildText(e, "MinGain"));
  out.Exposure.MaxGain = Num(ChildText(e, "MaxGain"));
  out.Exposure.MinIris = Num(ChildText(e, "MinIris"));
  out.Exposure.MaxIris = Num(ChildText(e, "MaxIris"));
  out.Exposure.ExposureTime = Num(ChildText(e, "ExposureTime"));
  out.Exposure.Gain = Num(ChildText(e, "Gain"));
  out.Exposure.Iris = Num(ChildText(e, "Iris"));
  pugi::xml_node f = Child(s, "Focus");
  out.Focus.AutoFocusMode = ChildText(f, "AutoFocusMode");
  out.Focus.DefaultSpeed = Num(ChildText(f, "DefaultSpeed"));
  out.Focus.NearLimit = Num(ChildText(f, "NearLimit"));
  out.Focus.FarLimit = Num(ChildText(f, "FarLimit"));
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

double Round2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return std::strtod(buf, nullptr);
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

zel::Result<std::string> StreamAddress(const std::string& uri, const std::string& account,
                                       const std::string& password) {
  constexpr std::string_view kScheme = "rtsp://";
  if (uri.size() <= 6 || !uri.starts_with(kScheme))
    return zel::Error("can't get uri from onvif protocol");
  return std::string(kScheme) + PercentEncode(account) + ":" + PercentEncode(password) + "@" +
         uri.substr(kScheme.size());
}

std::string WithoutUserInfo(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t hostStart = scheme + 3;
  const size_t pathStart = url.find('/', hostStart);
  const size_t at = url.rfind('@', pathStart == std::string::npos ? url.size() : pathStart);
  if (at == std::string::npos || at < hostStart) return url;
  return url.substr(0, hostStart) + url.substr(at + 1);
}

// ---- creation ---------------------------------------------------------------

zel::Result<Ptz> newInstance(const std::string& address, const std::string& account,
                             const std::string& password) {
  auto dev = client::NewDevice(address);
  if (!dev.ok()) return dev.error();
  Ptz p;
  p.address_ = address;
  p.account_ = account;
  p.password_ = password;
  p.device_ = std::move(*dev);
  p.device_.SetAuth(account, password);
  return p;
}

zel::Result<Ptz> NewVideoPtz(const std::string& address, const std::string& account,
                             const std::string& password) {
  auto p = newInstance(address, account, password);
  if (!p.ok()) return p;
  auto token = p->call("media", "<trt:GetVideoSources/>", ReadVideoSourceToken);
  if (token.ok()) p->videoToken_ = *token;
  return p;
}

zel::Result<Ptz> NewPtz(const std::string& address, const std::string& account,
                        const std::string& password) {
  auto made = newInstance(address, account, password);
  if (!made.ok()) return made;
  Ptz& p = *made;
  auto profiles = p.GetProfiles();
  if (!profiles.ok()) return profiles.error();
  // The first profile is the main stream; the second, when there is one, the
  // sub stream, else the main stream serves for both.
  const std::string mainToken = profiles->empty() ? std::string() : (*profiles)[0].Token;
  const std::string subToken = profiles->size() >= 2 ? (*profiles)[1].Token : mainToken;
  p.tokens_.push_back(mainToken);
  auto mainUrl = p.streamUri(mainToken);
  if (!mainUrl.ok()) return mainUrl.error();
  p.mainVideoUrl_ = std::move(*mainUrl);
  if (subToken != mainToken) p.tokens_.push_back(subToken);
  auto subUrl = p.streamUri(subToken);
  if (!subUrl.ok()) return subUrl.error();
  p.subVideoUrl_ = std::move(*subUrl);

  // These three may fail: their fields then stay empty or 0.
  if (auto node = p.call("ptz", "<tptz:GetNodes/>", ReadNodes); node.ok()) p.node_ = *node;
  if (auto token = p.call("media", "<trt:GetVideoSources/>", ReadVideoSourceToken); token.ok())
    p.videoToken_ = *token;
  if (auto range = p.call("imaging",
                          "<timg:GetMoveOptions>" + Element("timg:VideoSourceToken", p.videoToken_) +
                              "</timg:GetMoveOptions>",
                          ReadMoveOptions);
      range.ok())
    p.moveOption_ = *range;
  auto imaging = p.GetImaging();
  if (!imaging.ok()) return imaging.error();
  if (Lower(imaging->Focus.AutoFocusMode) == "auto") {
    ImagingSettings manual = *imaging;
    manual.Focus.AutoFocusMode = "Manual";
    if (zel::Error err = p.SetImaging(manual)) return err;
  }
  return made;
}

// ---- replies ----------------------------------------------------------------

zel::Result<std::vector<Profile>> ReadProfiles(std::string_view bytes) {
  pugi::xml_document doc;
  auto reply = client::FindReply(doc, bytes, "./Envelope/Body/GetProfilesResponse");
  if (!reply.ok()) return reply.error();
  std::vector<Profile> out;
  for (pugi::xml_node n : reply->children()) {
    if (client::LocalName(n) != "Profiles") continue;
    Profile pr;
    pr.Token = n.attribute("token").value();
    pugi::xml_node limits = Child(Child(n, "PTZConfiguration"), "ZoomLimits");
    if (limits) {
      pr.HasZoomLimits = true;
      pr.ZoomLimitsX = RangeOf(Child(Child(limits, "Range"), "XRange"));
    }
    out.push_back(std::move(pr));
  }
  return out;
}

zel::Result<Node> ReadNodes(std::string_view bytes) {
  pugi::xml_document doc;
  auto reply = client::FindReply(doc, bytes, "./Envelope/Body/GetNodesResponse");
  if (!reply.ok()) return reply.error();
  Node node;
  pugi::xml_node spaces = Child(Child(*reply, "PTZNode"), "SupportedPTZSpaces");
  pugi::xml_node pt = Child(spaces, "ContinuousPanTiltVelocitySpace");
  node.PanTiltURI = ChildText(pt, "URI");
  node.PanTiltX = RangeOf(Child(pt, "XRange"));
  node.PanTiltY = RangeOf(Child(pt, "YRange"));
  pugi::xml_node z = Child(spaces, "ContinuousZoomVelocitySpace");
  node.ZoomURI = ChildText(z, "URI");
  node.ZoomX = RangeOf(Child(z, "XRange"));
  return node;
}

zel::Result<std::string> ReadVideoSourceToken(std::string_view bytes) {
  pugi::xml_document doc;
  auto reply = client::FindReply(doc, bytes, "./Envelope/Body/GetVideoSourcesResponse");
  if (!reply.ok()) return reply.error();
  return std::string(Child(*reply, "VideoSources").attribute("token").value());
}

zel::Result<Range> ReadMoveOptions(std::string_view bytes) {
  pugi::xml_document doc;
  auto reply = client::FindReply(doc, bytes, "./Envelope/Body/GetMoveOptionsResponse");
  if (!reply.ok()) return reply.error();
  return RangeOf(Child(Child(Child(*reply, "MoveOptions"), "Continuous"), "Speed"));
}

zel::Result<std::string> ReadStreamUri(std::string_view bytes) {
  pugi::xml_document doc;
  auto reply = client::FindReply(doc, bytes, "./Envelope/Body/GetStreamUriResponse");
  if (!reply.ok()) return reply.error();
  return ChildText(*reply, "MediaUri/Uri");
}

zel::Result<ImagingSettings> ReadImaging(std::string_view bytes) {
  pugi::xml_document doc;
  auto reply = client::FindReply(doc, bytes, "./Envelope/Body/GetImagingSettingsResponse");
  if (!reply.ok()) return reply.error();
  return ParseImaging(*reply);
}

zel::Result<std::vector<Preset>> ReadPresets(std::string_view bytes) {
  pugi::xml_document doc;
  auto reply = client::FindReply(doc, bytes, "./Envelope/Body/GetPresetsResponse");
  if (!reply.ok()) return reply.error();
  std::vector<Preset> out;
  for (pugi::xml_node n : reply->children()) {
    if (client::LocalName(n) != "Preset") continue;
    Preset p;
    p.Token = n.attribute("token").value();
    p.Name = ChildText(n, "Name");
    pugi::xml_node pos = Child(n, "PTZPosition");
    p.PTZPosition.Pan = AttrNum(Child(pos, "PanTilt"), "x");
    p.PTZPosition.Tilt = AttrNum(Child(pos, "PanTilt"), "y");
    p.PTZPosition.Zoom = AttrNum(Child(pos, "Zoom"), "x");
    out.push_back(std::move(p));
  }
  return out;
}

zel::Result<std::string> ReadPresetToken(std::string_view bytes) {
  pugi::xml_document doc;
  auto reply = client::FindReply(doc, bytes, "./Envelope/Body/SetPresetResponse");
  if (!reply.ok()) return reply.error();
  return ChildText(*reply, "PresetToken");
}

// ---- requests ---------------------------------------------------------------

zel::Result<pugi::xml_node> Ptz::callMethod(pugi::xml_document& doc, std::string_view group,
                                            const std::string& body, std::string_view path) const {
  auto bytes = device_.Call(group, body);
  if (!bytes.ok()) return bytes.error();
  return client::FindReply(doc, *bytes, path);
}

const std::string& Ptz::profileToken() const {
  static const std::string none;
  return tokens_.empty() ? none : tokens_.front();
}

zel::Result<std::vector<Profile>> Ptz::GetProfiles() const {
  return call("media", "<trt:GetProfiles/>", ReadProfiles);
}

zel::Result<std::string> Ptz::streamUri(const std::string& profileToken) const {
  auto uri = call("media",
                  "<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream>"
                  "<tt:Transport><tt:Protocol>RTSP</tt:Protocol></tt:Transport>"
                  "</trt:StreamSetup>" +
                      Element("trt:ProfileToken", profileToken) + "</trt:GetStreamUri>",
                  ReadStreamUri);
  if (!uri.ok()) return uri.error();
  return StreamAddress(*uri, account_, password_);
}

zel::Result<ImagingSettings> Ptz::GetImaging() const {
  return call("imaging",
              "<timg:GetImagingSettings>" + Element("timg:VideoSourceToken", videoToken_) +
                  "</timg:GetImagingSettings>",
              ReadImaging);
}

zel::Error Ptz::SetImaging(const ImagingSettings& s) const {
  const Exposure& e = s.Exposure;
  const FocusSettings& f = s.Focus;
  std::string body = "<timg:SetImagingSettings>" + Element("timg:VideoSourceToken", videoToken_);
  body += "<timg:ImagingSettings><tt:Exposure>" + Element("tt:Mode", e.Mode) +
          Element("tt:Priority", e.Priority) + NumElement("tt:MinExposureTime", e.MinExposureTime) +
          NumElement("tt:MaxExposureTime", e.MaxExposureTime) + NumElement("tt:MinGain", e.MinGain) +
          NumElement("tt:MaxGain", e.MaxGain) + NumElement("tt:MinIris", e.MinIris) +
          NumElement("tt:MaxIris", e.MaxIris) + NumElement("tt:ExposureTime", e.ExposureTime) +
          NumElement("tt:Gain", e.Gain) + NumElement("tt:Iris", e.Iris) + "</tt:Exposure>";
  body += "<tt:Focus>" + Element("tt:AutoFocusMode", f.AutoFocusMode) +
          NumElement("tt:DefaultSpeed", f.DefaultSpeed) + NumElement("tt:NearLimit", f.NearLimit) +
          NumElement("tt:FarLimit", f.FarLimit) + "</tt:Focus></timg:ImagingSettings>";
  body += "<timg:ForcePersistence>false</timg:ForcePersistence></timg:SetImagingSettings>";
  pugi::xml_document doc;
  return callMethod(doc, "imaging", body, "./Envelope/Body/SetImagingSettingsResponse").error();
}

zel::Error Ptz::Control(int direction, double ratio) const {
  double pan = 0, tilt = 0, zoom = 0;
  switch (direction) {
    case kUp: tilt = Round2(ratio * node_.PanTiltY.Max); break;
    case kRight: pan = Round2(node_.PanTiltX.Max * ratio); break;
    case kDown: tilt = Round2(ratio * node_.PanTiltY.Min); break;
    case kLeft: pan = Round2(node_.PanTiltX.Min * ratio); break;
    case kBigZoom: zoom = Round2(ratio * node_.ZoomX.Max); break;
    case kSmallZoom: zoom = Round2(ratio * node_.ZoomX.Min); break;
    case kLeftUp: tilt = Round2(ratio * node_.PanTiltY.Max); pan = -tilt; break;
    case kLeftDown: tilt = Round2(ratio * node_.PanTiltY.Min); pan = tilt; break;
    case kRightUp: tilt = Round2(ratio * node_.PanTiltY.Max); pan = tilt; break;
    case kRightDown: tilt = Round2(ratio * node_.PanTiltY.Min); pan = -tilt; break;
    default: break;
  }
  std::string body = "<tptz:ContinuousMove>" + Element("tptz:ProfileToken", profileToken()) +
                     "<tptz:Velocity><tt:PanTilt x=\"" + Text(pan) + "\" y=\"" + Text(tilt) +
                     "\" space=\"" + zel::EscapeXMLText(node_.PanTiltURI) + "\"/>";
  if (!(node_.ZoomX.Min == 0 && node_.ZoomX.Max == 0)) {
    body += "<tt:Zoom x=\"" + Text(zoom) + "\" space=\"" + zel::EscapeXMLText(node_.ZoomURI) + "\"/>";
  }
  body += "</tptz:Velocity></tptz:ContinuousMove>";
  pugi::xml_document doc;
  return callMethod(doc, "ptz", body, "./Envelope/Body/ContinuousMoveResponse").error();
}

zel::Error Ptz::Stop(bool panTilt, bool zoom) const {
  std::string body = "<tptz:Stop>" + Element("tptz:ProfileToken", profileToken()) +
                     Element("tptz:PanTilt", panTilt ? "true" : "false") +
                     Element("tptz:Zoom", zoom ? "true" : "false") + "</tptz:Stop>";
  pugi::xml_document doc;
  return callMethod(doc, "ptz", body, "./Envelope/Body/StopResponse").error();
}

zel::Error Ptz::Focus(int direction, double ratio) const {
  double speed = 0;
  if (direction == kBigFocus) speed = moveOption_.Max * ratio;
  if (direction == kSmallFocus) speed = moveOption_.Min * ratio;
  const float rounded = static_cast<float>(Round2(speed));
  std::string body = "<timg:Move>" + Element("timg:VideoSourceToken", videoToken_) +
                     "<timg:Focus><tt:Continuous>" + NumElement("tt:Speed", rounded) +
                     "</tt:Continuous></timg:Focus></timg:Move>";
  pugi::xml_document doc;
  return callMethod(doc, "imaging", body, "./Envelope/Body/MoveResponse").error();
}

zel::Error Ptz::FocusStop() const {
  pugi::xml_document doc;
  return callMethod(doc, "imaging",
                    "<timg:Stop>" + Element("timg:VideoSourceToken", videoToken_) + "</timg:Stop>",
                    "./Envelope/Body/StopResponse")
      .error();
}

zel::Result<std::vector<Preset>> Ptz::GetPresets() const {
  return call("ptz",
              "<tptz:GetPresets>" + Element("tptz:ProfileToken", profileToken()) + "</tptz:GetPresets>",
              ReadPresets);
}

zel::Result<std::string> Ptz::SetPreset(const std::string& token, const std::string& name) const {
  std::string body = "<tptz:SetPreset>" + Element("tptz:ProfileToken", profileToken()) +
                     Element("tptz:PresetName", name);
  if (!token.empty()) body += Element("tptz:PresetToken", token);
  body += "</tptz:SetPreset>";
  return call("ptz", body, ReadPresetToken);
}

zel::Error Ptz::GotoPreset(const std::string& token) const {
  pugi::xml_document doc;
  return callMethod(doc, "ptz",
                    "<tptz:GotoPreset>" + Element("tptz:ProfileToken", profileToken()) +
                        Element("tptz:PresetToken", token) + "</tptz:GotoPreset>",
                    "./Envelope/Body/GotoPresetResponse")
      .error();
}

zel::Error Ptz::Iris(int direction, double ratio) const {
  auto s = GetImaging();
  if (!s.ok()) return s.error();
  if (s->Exposure.MinIris == 0 && s->Exposure.MaxIris == 0) return {};
  if (direction == kBigIris) s->Exposure.Iris = ratio * s->Exposure.MaxIris;
  if (direction == kSmallIris) s->Exposure.Iris = s->Exposure.MinIris * ratio;
  return SetImaging(*s);
}

// ---- checks -----------------------------------------------------------------

zel::Result<bool> CheckIris(const std::string& address, const std::string& account,
                            const std::string& password) {
  auto p = NewVideoPtz(address, account, password);
  if (!p.ok()) return zel::Result<bool>(false, p.error());
  auto s = p->GetImaging();
  if (!s.ok()) return zel::Result<bool>(false, s.error());
  return !(s->Exposure.MinIris == 0 && s->Exposure.MaxIris == 0);
}

zel::Result<bool> CheckFocus(const std::string& address, const std::string& account,
                             const std::string& password) {
  auto p = NewVideoPtz(address, account, password);
  if (!p.ok()) return zel::Result<bool>(false, p.error());
  auto s = p->GetImaging();
  if (!s.ok()) return zel::Result<bool>(false, s.error());
  return s->Focus.DefaultSpeed != 0;
}

zel::Result<bool> CheckZoom(const std::string& address, const std::string& account,
                            const std::string& password) {
  auto p = newInstance(address, account, password);
  if (!p.ok()) return zel::Result<bool>(false, p.error());
  auto profiles = p->GetProfiles();
  if (!profiles.ok()) return zel::Result<bool>(false, profiles.error());
  if (profiles->empty()) return false;
  const Profile& first = profiles->front();
  return !(first.HasZoomLimits && first.ZoomLimitsX.Min == 0 && first.ZoomLimitsX.Max == 0);
}

}  // namespace onvif::control
