// The PTZ camera driver: opens a camera over ONVIF (profiles, PTZ node,
// video source, focus range), gives its RTSP addresses with the credentials
// in them, moves, zooms, focuses, sets the iris, reads and writes imaging
// settings, and lists, sets and recalls presets.
//
//   auto ptz = onvif::control::NewPtz("192.168.0.64:80", "admin", "secret");
//   if (!ptz.ok()) return ptz.error();
//   (void)ptz->Up(0.5);                       // continuous tilt up, half speed
//   (void)ptz->PanTiltStop();
//   auto url = ptz->GetVideoUrl(false);       // main stream
//
// An instance holds no connection: every operation is one or a few HTTP
// exchanges (5 s each), so calls block.
#pragma once

#include <string>
#include <vector>

#include "onvif/client/client.h"
#include "zel/result.h"

namespace onvif::control {

struct Range {
  double Min = 0, Max = 0;
};

// The continuous velocity spaces of the camera's PTZ node.
struct Node {
  std::string PanTiltURI;
  Range PanTiltX, PanTiltY;
  std::string ZoomURI;
  Range ZoomX;
};

struct Exposure {
  std::string Mode, Priority;
  double MinExposureTime = 0, MaxExposureTime = 0, MinGain = 0, MaxGain = 0, MinIris = 0,
         MaxIris = 0, ExposureTime = 0, Gain = 0, Iris = 0;
};

struct FocusSettings {
  std::string AutoFocusMode;
  double DefaultSpeed = 0, NearLimit = 0, FarLimit = 0;
};

struct ImagingSettings {
  control::Exposure Exposure;
  FocusSettings Focus;
};

struct Position {
  double Pan = 0, Tilt = 0, Zoom = 0;
};

struct Preset {
  std::string Token, Name;
  Position PTZPosition;
};

// One media profile as GetProfiles reports it.
struct Profile {
  std::string Token;
  bool HasZoomLimits = false;
  Range ZoomLimitsX;
};

// The directions of the movement commands.
enum Direction : int {
  kUp = 1,
  kRight = 2,
  kDown = 3,
  kLeft = 4,
  kBigZoom = 5,
  kSmallZoom = 6,
  kBigIris = 7,
  kSmallIris = 8,
  kBigFocus = 9,
  kSmallFocus = 10,
  kLeftUp = 11,
  kLeftDown = 12,
  kRightUp = 13,
  kRightDown = 14,
};

// Rounds to two decimals the way the velocities are written ("%.2f").
double Round2(double v);
// The stream address of `uri` with the credentials as its user information
// (percent-encoded, so that '@', ':' or '/' in them cannot change the host
// or the path): "rtsp://" + account + ":" + password + "@" + the rest.
// Error: "can't get uri from onvif protocol" for a URI that is no rtsp:// one.
zel::Result<std::string> StreamAddress(const std::string& uri, const std::string& account,
                                       const std::string& password);
// Percent-encodes everything but the unreserved characters.
std::string PercentEncode(std::string_view text);
// The address of a stream with its user information left out (for logs).
std::string WithoutUserInfo(const std::string& url);

// Reply readers: the reply bytes of one request to what it tells. Errors:
// the XML reader's text, or "response faild" without the reply element.
zel::Result<std::vector<Profile>> ReadProfiles(std::string_view reply);
zel::Result<Node> ReadNodes(std::string_view reply);
zel::Result<std::string> ReadVideoSourceToken(std::string_view reply);
zel::Result<Range> ReadMoveOptions(std::string_view reply);
zel::Result<std::string> ReadStreamUri(std::string_view reply);
zel::Result<ImagingSettings> ReadImaging(std::string_view reply);
zel::Result<std::vector<Preset>> ReadPresets(std::string_view reply);
zel::Result<std::string> ReadPresetToken(std::string_view reply);

class Ptz {
 public:
  // --- creation
  // The full instance (profiles, stream addresses, node, video source, move
  // options, imaging; switches an automatic focus mode to manual).
  friend zel::Result<Ptz> NewPtz(const std::string& address, const std::string& account,
                                 const std::string& password);
  // A device object only.
  friend zel::Result<Ptz> newInstance(const std::string& address, const std::string& account,
                                      const std::string& password);
  // newInstance and the video source token.
  friend zel::Result<Ptz> NewVideoPtz(const std::string& address, const std::string& account,
                                      const std::string& password);

  // --- requests
  zel::Result<ImagingSettings> GetImaging() const;
  zel::Error SetImaging(const ImagingSettings& settings) const;
  zel::Error Control(int direction, double ratio) const;
  zel::Error Stop(bool panTilt, bool zoom) const;
  zel::Error Focus(int direction, double ratio) const;
  zel::Error FocusStop() const;
  zel::Result<std::vector<Preset>> GetPresets() const;
  zel::Result<std::string> SetPreset(const std::string& token, const std::string& name) const;
  zel::Error GotoPreset(const std::string& token) const;
  zel::Error Iris(int direction, double ratio) const;
  zel::Result<std::vector<Profile>> GetProfiles() const;

  // --- wrappers
  const std::string& GetVideoUrl(bool sub) const { return sub ? subVideoUrl_ : mainVideoUrl_; }
  zel::Error Up(double r) const { return Control(kUp, r); }
  zel::Error Right(double r) const { return Control(kRight, r); }
  zel::Error Down(double r) const { return Control(kDown, r); }
  zel::Error Left(double r) const { return Control(kLeft, r); }
  zel::Error BigZoom(double r) const { return Control(kBigZoom, r); }
  zel::Error SmallZoom(double r) const { return Control(kSmallZoom, r); }
  zel::Error LeftUp(double r) const { return Control(kLeftUp, r); }
  zel::Error LeftDown(double r) const { return Control(kLeftDown, r); }
  zel::Error RightUp(double r) const { return Control(kRightUp, r); }
  zel::Error RightDown(double r) const { return Control(kRightDown, r); }
  zel::Error BigIris(double r) const { return Iris(kBigIris, r); }
  zel::Error SmallIris(double r) const { return Iris(kSmallIris, r); }
  zel::Error BigFocus(double r) const { return Focus(kBigFocus, r); }
  zel::Error SmallFocus(double r) const { return Focus(kSmallFocus, r); }
  zel::Error PanTiltStop() const { return Stop(true, false); }
  zel::Error ZoomStop() const { return Stop(false, true); }
  zel::Result<std::string> PresetSet(const std::string& token, const std::string& name) const {
    return SetPreset(token, name);
  }
  zel::Error PresetCall(const std::string& token) const { return GotoPreset(token); }

  const std::vector<std::string>& Tokens() const { return tokens_; }
  const Node& GetNode() const { return node_; }
  const std::string& VideoToken() const { return videoToken_; }
  const Range& MoveOption() const { return moveOption_; }
  const client::Device& GetDevice() const { return device_; }

 private:
  // Sends a request and finds its reply element; "response faild" without it.
  zel::Result<pugi::xml_node> callMethod(pugi::xml_document& doc, std::string_view group,
                                         const std::string& body, std::string_view path) const;
  // Sends a request and reads its reply with `read`.
  template <class T>
  zel::Result<T> call(std::string_view group, const std::string& body,
                      zel::Result<T> (*read)(std::string_view)) const {
    auto bytes = device_.Call(group, body);
    if (!bytes.ok()) return bytes.error();
    return read(*bytes);
  }
  zel::Result<std::string> streamUri(const std::string& profileToken) const;
  const std::string& profileToken() const;

  std::string address_;
  std::string account_, password_;
  std::vector<std::string> tokens_;
  Node node_;
  std::string videoToken_;
  Range moveOption_;
  client::Device device_;
  std::string mainVideoUrl_, subVideoUrl_;
};

zel::Result<Ptz> NewPtz(const std::string& address, const std::string& account,
                        const std::string& password);
zel::Result<Ptz> newInstance(const std::string& address, const std::string& account,
                             const std::string& password);
zel::Result<Ptz> NewVideoPtz(const std::string& address, const std::string& account,
                             const std::string& password);

// Capability checks: no (with the error) when a request failed.
zel::Result<bool> CheckIris(const std::string& address, const std::string& account,
                            const std::string& password);
zel::Result<bool> CheckFocus(const std::string& address, const std::string& account,
                             const std::string& password);
zel::Result<bool> CheckZoom(const std::string& address, const std::string& account,
                            const std::string& password);

}  // namespace onvif::control
