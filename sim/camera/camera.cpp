#include "sim/camera/camera.h"

#include <openssl/sha.h>

#include <cstdio>
#include <thread>

#include <pugixml.hpp>

#include "platform/web/web.h"
#include "zel/base64.h"
#include "zel/blocking.h"

namespace sim::camera {

namespace {

constexpr const char* kEnvelopeHead =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope")"
    R"( xmlns:tds="http://www.onvif.org/ver10/device/wsdl")"
    R"( xmlns:trt="http://www.onvif.org/ver10/media/wsdl")"
    R"( xmlns:tptz="http://www.onvif.org/ver20/ptz/wsdl")"
    R"( xmlns:timg="http://www.onvif.org/ver20/imaging/wsdl")"
    R"( xmlns:tt="http://www.onvif.org/ver10/schema")"
    R"( xmlns:ter="http://www.onvif.org/ver10/error"><env:Body>)";
constexpr const char* kEnvelopeTail = "</env:Body></env:Envelope>";

std::string Wrap(const std::string& body) { return kEnvelopeHead + body + kEnvelopeTail; }

std::string Fault(const std::string& subcode, const std::string& reason) {
  return Wrap("<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>" +
              subcode + "</env:Value></env:Subcode></env:Code><env:Reason><env:Text xml:lang=\"en\">" +
              reason + "</env:Text></env:Reason></env:Fault>");
}

std::string_view Local(const pugi::xml_node& n) {
  std::string_view name = n.name();
  if (auto c = name.find(':'); c != std::string_view::npos) name.remove_prefix(c + 1);
  return name;
}

pugi::xml_node Find(const pugi::xml_node& n, std::string_view local) {
  for (pugi::xml_node c : n.children()) {
    if (c.type() == pugi::node_element && Local(c) == local) return c;
  }
  return {};
}

pugi::xml_node FindDeep(const pugi::xml_node& n, std::string_view local) {
  if (pugi::xml_node c = Find(n, local)) return c;
  for (pugi::xml_node c : n.children()) {
    if (c.type() != pugi::node_element) continue;
    if (pugi::xml_node d = FindDeep(c, local)) return d;
  }
  return {};
}

std::string Num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string XmlEscape(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '<') o += "&lt;";
    else if (c == '>') o += "&gt;";
    else if (c == '&') o += "&amp;";
    else if (c == '"') o += "&quot;";
    else o.push_back(c);
  }
  return o;
}

}  // namespace

std::string Digest(const std::string& nonce, const std::string& created, const std::string& password) {
  std::string in = nonce + created + password;
  unsigned char d[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(in.data()), in.size(), d);
  return zel::Base64Encode(std::string_view(reinterpret_cast<const char*>(d), sizeof d));
}

zel::Result<std::unique_ptr<Camera>> Camera::Start(Options options) {
  std::unique_ptr<Camera> cam(new Camera(std::move(options)));
  platform::web::Config cfg;
  cfg.ioThreads = 2;
  cam->app_ = std::make_unique<platform::web::App>(cfg);
  Camera* self = cam.get();
  cam->app_->Post("/onvif/*", [self](platform::web::Ctx& c) -> zel::Error {
    Reply r = self->Handle(std::string(c.Path()), c.Body());
    if (r.delay.count() > 0) {
      zel::MayBlock();
      std::this_thread::sleep_for(r.delay);
    }
    c.Status(r.status);
    c.Set("Content-Type", "application/soap+xml; charset=utf-8");
    if (r.earlyClose) {
      // The announced length is the whole body; half of it goes out, then
      // the connection closes.
      if (zel::Error err = c.StreamBegin(static_cast<int64_t>(r.body.size()), std::chrono::seconds(2)))
        return err;
      (void)c.StreamWrite(std::string_view(r.body).substr(0, r.body.size() / 2));
      c.StreamAbort();
      return {};
    }
    return c.Send(r.body);
  });
  auto port = cam->app_->Bind(cam->options_.ip + ":" + std::to_string(cam->options_.port));
  if (!port.ok()) return port.error();
  cam->port_ = *port;
  return cam;
}

Camera::Camera(Options o) : options_(std::move(o)) {}
Camera::~Camera() { Stop(); }

void Camera::Stop() {
  if (app_) {
    (void)app_->ShutdownWithTimeout(std::chrono::seconds(2));
    app_.reset();
  }
}

std::string Camera::Address() const { return options_.ip + ":" + std::to_string(port_); }

void Camera::Knobs(const std::function<void(sim::camera::Knobs&)>& change) {
  std::lock_guard lock(mu_);
  change(knobs_);
  if (knobs_.irisZero) state_.minIris = state_.maxIris = 0;
  if (knobs_.autoFocus) state_.focusMode = "AUTO";
}

void Camera::Change(const std::function<void(State&)>& change) {
  std::lock_guard lock(mu_);
  change(state_);
}

State Camera::Snapshot() const {
  std::lock_guard lock(mu_);
  return state_;
}

std::vector<Request> Camera::Requests(const std::string& op) const {
  std::lock_guard lock(mu_);
  if (op.empty()) return requests_;
  std::vector<Request> out;
  for (const auto& r : requests_) {
    if (r.op == op) out.push_back(r);
  }
  return out;
}

void Camera::ClearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

std::string Camera::AddPreset(const std::string& name) {
  std::lock_guard lock(mu_);
  Preset p;
  p.token = "preset-" + std::to_string(state_.nextToken++);
  p.name = name;
  state_.presets.push_back(p);
  return p.token;
}

void Camera::RemovePreset(const std::string& token) {
  std::lock_guard lock(mu_);
  std::erase_if(state_.presets, [&](const Preset& p) { return p.token == token; });
}

std::string Camera::Uri(int profile) const {
  if (profile == 1 && !options_.mainUri.empty()) return options_.mainUri;
  if (profile == 2 && !options_.subUri.empty()) return options_.subUri;
  return "rtsp://" + options_.ip + ":554/Streaming/Channels/10" + std::to_string(profile);
}

Camera::Reply Camera::Handle(const std::string& path, const std::string& body) {
  Request rec;
  rec.path = path;
  rec.body = body;
  rec.at = std::chrono::steady_clock::now();
  Reply reply;
  pugi::xml_document doc;
  if (!doc.load_buffer(body.data(), body.size())) {
    reply.status = 400;
    reply.body = Fault("ter:WellFormed", "not well formed");
    std::lock_guard lock(mu_);
    requests_.push_back(std::move(rec));
    return reply;
  }
  pugi::xml_node env = Find(doc, "Envelope");
  pugi::xml_node op;
  for (pugi::xml_node c : Find(env, "Body").children()) {
    if (c.type() == pugi::node_element) {
      op = c;
      break;
    }
  }
  rec.op = std::string(Local(op));
  pugi::xml_node token = FindDeep(Find(env, "Header"), "UsernameToken");
  if (token) {
    rec.username = Find(token, "Username").text().get();
    auto nonce = zel::Base64Decode(Find(token, "Nonce").text().get());
    const std::string created = Find(token, "Created").text().get();
    const std::string digest = Find(token, "Password").text().get();
    rec.authorized = nonce.ok() && rec.username == options_.account &&
                     digest == Digest(*nonce, created, options_.password);
  }
  const bool needsAuth = !(options_.account.empty() && options_.password.empty());

  std::lock_guard lock(mu_);
  requests_.push_back(rec);
  reply.delay = knobs_.delay + (rec.op == knobs_.slowOp ? knobs_.slowDelay : std::chrono::milliseconds(0));
  reply.earlyClose = knobs_.earlyClose && (knobs_.earlyCloseOp.empty() || knobs_.earlyCloseOp == rec.op);
  if (knobs_.status != 200 && (knobs_.statusOp.empty() || knobs_.statusOp == rec.op)) {
    reply.status = knobs_.status;
    reply.body = Fault("ter:Action", "failed on purpose");
    return reply;
  }
  if (rec.op != "GetCapabilities" && needsAuth && !rec.authorized) {
    reply.status = 400;
    reply.body = Fault("ter:NotAuthorized", "Sender not Authorized");
    return reply;
  }
  std::string answer = Answer(rec.op, body);
  if (answer.empty()) {
    reply.status = 400;
    reply.body = Fault("ter:ActionNotSupported", "unknown operation " + rec.op);
    return reply;
  }
  reply.body = Wrap(answer);
  return reply;
}

// The answer element of one operation (under the lock); empty for an
// operation the camera does not know.
std::string Camera::Answer(const std::string& op, const std::string& body) {
  pugi::xml_document doc;
  doc.load_buffer(body.data(), body.size());
  pugi::xml_node req;
  for (pugi::xml_node c : Find(Find(doc, "Envelope"), "Body").children()) {
    if (c.type() == pugi::node_element) {
      req = c;
      break;
    }
  }
  const std::string base = "http://" + Address() + "/onvif/";
  const std::string zoomMin = knobs_.zoomZero ? "0" : "-1", zoomMax = knobs_.zoomZero ? "0" : "1";
  if (op == "GetCapabilities") {
    std::string caps = "<tds:GetCapabilitiesResponse><tds:Capabilities>";
    caps += "<tt:Device><tt:XAddr>" + base + "device_service</tt:XAddr></tt:Device>";
    caps += "<tt:Imaging><tt:XAddr>" + base + "imaging_service</tt:XAddr></tt:Imaging>";
    caps += "<tt:Media><tt:XAddr>" + base + "media_service</tt:XAddr></tt:Media>";
    if (!knobs_.noPtz) caps += "<tt:PTZ><tt:XAddr>" + base + "ptz_service</tt:XAddr></tt:PTZ>";
    caps += "</tds:Capabilities></tds:GetCapabilitiesResponse>";
    return caps;
  }
  if (op == "GetProfiles") {
    std::string out = "<trt:GetProfilesResponse>";
    for (int i = 1; i <= options_.profiles; ++i) {
      out += "<trt:Profiles token=\"profile_" + std::to_string(i) + "\" fixed=\"true\"><tt:Name>profile " +
             std::to_string(i) + "</tt:Name><tt:PTZConfiguration token=\"ptz0\"><tt:ZoomLimits><tt:Range>"
             "<tt:URI>http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace</tt:URI>"
             "<tt:XRange><tt:Min>0</tt:Min><tt:Max>" +
             std::string(knobs_.zoomZero ? "0" : "1") +
             "</tt:Max></tt:XRange></tt:Range></tt:ZoomLimits></tt:PTZConfiguration></trt:Profiles>";
    }
    return out + "</trt:GetProfilesResponse>";
  }
  if (op == "GetStreamUri") {
    const std::string token = Find(req, "ProfileToken").text().get();
    const int profile = token == "profile_2" ? 2 : 1;
    return "<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>" + XmlEscape(Uri(profile)) +
           "</tt:Uri><tt:InvalidAfterConnect>false</tt:InvalidAfterConnect></trt:MediaUri>"
           "</trt:GetStreamUriResponse>";
  }
  if (op == "GetVideoSources") {
    return "<trt:GetVideoSourcesResponse><trt:VideoSources token=\"video_src_1\"><tt:Framerate>25"
           "</tt:Framerate></trt:VideoSources></trt:GetVideoSourcesResponse>";
  }
  if (op == "GetNodes") {
    return "<tptz:GetNodesResponse><tptz:PTZNode token=\"node0\"><tt:Name>node</tt:Name>"
           "<tt:SupportedPTZSpaces><tt:ContinuousPanTiltVelocitySpace>"
           "<tt:URI>http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace</tt:URI>"
           "<tt:XRange><tt:Min>-1</tt:Min><tt:Max>1</tt:Max></tt:XRange>"
           "<tt:YRange><tt:Min>-1</tt:Min><tt:Max>1</tt:Max></tt:YRange>"
           "</tt:ContinuousPanTiltVelocitySpace><tt:ContinuousZoomVelocitySpace>"
           "<tt:URI>http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace</tt:URI>"
           "<tt:XRange><tt:Min>" + zoomMin + "</tt:Min><tt:Max>" + zoomMax +
           "</tt:Max></tt:XRange></tt:ContinuousZoomVelocitySpace></tt:SupportedPTZSpaces>"
           "</tptz:PTZNode></tptz:GetNodesResponse>";
  }
  if (op == "GetMoveOptions") {
    return "<timg:GetMoveOptionsResponse><timg:MoveOptions><tt:Continuous><tt:Speed><tt:Min>-1"
           "</tt:Min><tt:Max>1</tt:Max></tt:Speed></tt:Continuous></timg:MoveOptions>"
           "</timg:GetMoveOptionsResponse>";
  }
  if (op == "GetImagingSettings") {
    return "<timg:GetImagingSettingsResponse><timg:ImagingSettings><tt:Exposure><tt:Mode>MANUAL"
           "</tt:Mode><tt:Priority>FrameRate</tt:Priority><tt:MinExposureTime>10</tt:MinExposureTime>"
           "<tt:MaxExposureTime>40000</tt:MaxExposureTime><tt:MinGain>0</tt:MinGain><tt:MaxGain>100"
           "</tt:MaxGain><tt:MinIris>" + Num(state_.minIris) + "</tt:MinIris><tt:MaxIris>" +
           Num(state_.maxIris) + "</tt:MaxIris><tt:ExposureTime>1000</tt:ExposureTime><tt:Gain>50"
           "</tt:Gain><tt:Iris>" + Num(state_.iris) + "</tt:Iris></tt:Exposure><tt:Focus>"
           "<tt:AutoFocusMode>" + state_.focusMode + "</tt:AutoFocusMode><tt:DefaultSpeed>" +
           Num(state_.focusDefaultSpeed) + "</tt:DefaultSpeed><tt:NearLimit>0</tt:NearLimit>"
           "<tt:FarLimit>0</tt:FarLimit></tt:Focus></timg:ImagingSettings>"
           "</timg:GetImagingSettingsResponse>";
  }
  if (op == "SetImagingSettings") {
    pugi::xml_node s = Find(req, "ImagingSettings");
    pugi::xml_node e = Find(s, "Exposure");
    if (pugi::xml_node iris = Find(e, "Iris")) state_.iris = iris.text().as_double();
    if (pugi::xml_node mode = Find(Find(s, "Focus"), "AutoFocusMode")) state_.focusMode = mode.text().get();
    return "<timg:SetImagingSettingsResponse/>";
  }
  if (op == "Move") {
    state_.focusSpeed = FindDeep(req, "Speed").text().as_double();
    return "<timg:MoveResponse/>";
  }
  if (op == "ContinuousMove") {
    pugi::xml_node v = Find(req, "Velocity");
    pugi::xml_node pt = Find(v, "PanTilt");
    state_.vPan = pt.attribute("x").as_double();
    state_.vTilt = pt.attribute("y").as_double();
    state_.vZoom = Find(v, "Zoom").attribute("x").as_double();
    return "<tptz:ContinuousMoveResponse/>";
  }
  if (op == "Stop") {
    if (Find(req, "VideoSourceToken")) {  // the imaging service's stop
      state_.focusSpeed = 0;
      return "<timg:StopResponse/>";
    }
    if (std::string_view(Find(req, "PanTilt").text().get()) == "true") state_.vPan = state_.vTilt = 0;
    if (std::string_view(Find(req, "Zoom").text().get()) == "true") state_.vZoom = 0;
    return "<tptz:StopResponse/>";
  }
  if (op == "GetPresets") {
    std::string out = "<tptz:GetPresetsResponse>";
    for (const auto& p : state_.presets) {
      out += "<tptz:Preset token=\"" + XmlEscape(p.token) + "\"><tt:Name>" + XmlEscape(p.name) +
             "</tt:Name><tt:PTZPosition><tt:PanTilt x=\"" + Num(p.pan) + "\" y=\"" + Num(p.tilt) +
             "\"/><tt:Zoom x=\"" + Num(p.zoom) + "\"/></tt:PTZPosition></tptz:Preset>";
    }
    return out + "</tptz:GetPresetsResponse>";
  }
  if (op == "SetPreset") {
    const std::string name = Find(req, "PresetName").text().get();
    std::string token = Find(req, "PresetToken").text().get();
    Preset* found = nullptr;
    for (auto& p : state_.presets) {
      if (!token.empty() && p.token == token) found = &p;
    }
    if (found == nullptr) {
      if (!token.empty()) return "";  // an unknown token: not supported
      state_.presets.push_back(Preset{"preset-" + std::to_string(state_.nextToken++), name});
      found = &state_.presets.back();
    }
    found->name = name;
    found->pan = state_.pan;
    found->tilt = state_.tilt;
    found->zoom = state_.zoom;
    return "<tptz:SetPresetResponse><tptz:PresetToken>" + XmlEscape(found->token) +
           "</tptz:PresetToken></tptz:SetPresetResponse>";
  }
  if (op == "GotoPreset") {
    const std::string token = Find(req, "PresetToken").text().get();
    for (const auto& p : state_.presets) {
      if (p.token == token) {
        state_.pan = p.pan;
        state_.tilt = p.tilt;
        state_.zoom = p.zoom;
        return "<tptz:GotoPresetResponse/>";
      }
    }
    return "";
  }
  return "";
}

}  // namespace sim::camera
