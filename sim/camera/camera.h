// A simulated ONVIF PTZ camera on one loopback address, for tests: the
// device, media, PTZ and imaging services over HTTP (SOAP 1.2), as a camera
// answers them.
//
//  - GetCapabilities (device service "/onvif/device_service") is open; every
//    other request must carry a WS-Security username token whose password
//    digest matches the camera's credentials (when it has any), else it is
//    answered with HTTP 400 and a SOAP fault;
//  - keeps its profiles (1 or 2), PTZ spaces, imaging settings, presets and
//    position; a continuous move sets the velocity, a stop clears it;
//  - records every request (service path, operation, body, whether its
//    token was good);
//  - knobs: a delay before each answer (or those of one operation), no PTZ address in the capabilities,
//    a zoom space of 0..0, an iris range of 0/0, automatic focus, a status
//    other than 200 and an early close (for one operation or all).
//
//   auto cam = sim::camera::Camera::Start({.ip = "127.0.0.21", .account = "admin",
//                                          .password = "pw"});
//   std::string addr = (*cam)->Address();            // "127.0.0.21:<port>"
//   (*cam)->Knobs([](sim::camera::Knobs& k) { k.delay = 700ms; });
//   auto moves = (*cam)->Requests("ContinuousMove");
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zel/result.h"

namespace platform::web {
class App;
}

namespace sim::camera {

struct Options {
  std::string ip = "127.0.0.20";
  uint16_t port = 0;  // 0: chosen by the system
  std::string account{}, password{};  // both empty: no token needed
  int profiles = 2;
  // The stream addresses GetStreamUri answers (main, sub); empty: made up
  // from the address.
  std::string mainUri{}, subUri{};
};

struct Knobs {
  std::chrono::milliseconds delay{0};  // before every answer
  std::chrono::milliseconds slowDelay{0};  // more before the answers of ...
  std::string slowOp{};                     // ... this operation (the state as it was asked)
  bool noPtz = false;                  // no PTZ entry in the capabilities
  bool zoomZero = false;               // zoom velocity space and limits 0..0
  bool irisZero = false;               // min and max iris 0
  bool autoFocus = false;              // focus mode "AUTO" (a SetImaging changes it)
  int status = 200;                    // answer status ...
  std::string statusOp{};              // ... for this operation (empty: every one)
  bool earlyClose = false;             // answer half the body and close ...
  std::string earlyCloseOp{};          // ... for this operation (empty: every one)
};

struct Request {
  std::string path;  // service path
  std::string op;    // local name of the body's element ("GetProfiles")
  std::string body;  // the whole envelope
  bool authorized = false;
  std::string username;
  std::chrono::steady_clock::time_point at;
};

struct Preset {
  std::string token, name;
  double pan = 0, tilt = 0, zoom = 0;
};

struct State {
  double pan = 0, tilt = 0, zoom = 0;            // position
  double vPan = 0, vTilt = 0, vZoom = 0;         // velocity of a continuous move
  double focusSpeed = 0;                         // last continuous focus speed
  std::string focusMode = "MANUAL";
  double iris = 0, minIris = 0, maxIris = 10;    // exposure iris
  double focusDefaultSpeed = 1;
  std::vector<Preset> presets;
  int nextToken = 1;
};

class Camera {
 public:
  static zel::Result<std::unique_ptr<Camera>> Start(Options options);
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  const Options& options() const { return options_; }
  uint16_t Port() const { return port_; }
  std::string Address() const;  // "ip:port"

  void Knobs(const std::function<void(sim::camera::Knobs&)>& change);
  void Change(const std::function<void(State&)>& change);
  State Snapshot() const;
  // Every request, or those of one operation.
  std::vector<Request> Requests(const std::string& op = {}) const;
  void ClearRequests();
  // Sets a preset on the camera itself (as its own menu would).
  std::string AddPreset(const std::string& name);
  void RemovePreset(const std::string& token);

  void Stop();

 private:
  explicit Camera(Options o);
  struct Reply {
    int status = 200;
    std::string body;
    bool earlyClose = false;
    std::chrono::milliseconds delay{0};
  };
  Reply Handle(const std::string& path, const std::string& body);
  std::string Answer(const std::string& op, const std::string& body);
  std::string Uri(int profile) const;

  Options options_;
  std::unique_ptr<platform::web::App> app_;
  uint16_t port_ = 0;
  mutable std::mutex mu_;
  sim::camera::Knobs knobs_;
  State state_;
  std::vector<Request> requests_;
};

// The digest a token must carry: Base64(SHA-1(nonce + created + password)).
std::string Digest(const std::string& nonce, const std::string& created, const std::string& password);

}  // namespace sim::camera
