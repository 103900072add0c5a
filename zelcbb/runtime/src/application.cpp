// The application loader ("go.zel.zelApplication").
#include "zel/application.h"

#include <dlfcn.h>

#include <mutex>

#include "config.h"
#include "logger_manager.h"
#include "runtime.h"
#include "zel/format.h"
#include "zel/logger.h"
#include "zel/plugin.h"
#include "zel/websocket.h"

namespace zel {
namespace internal {
namespace {

constexpr auto kEventDrainTime = std::chrono::seconds(5);
constexpr auto kTaskEndTime = std::chrono::seconds(3);

std::shared_ptr<IMessageHandler> Get(Runtime& rt, std::string_view name) {
  if (name == kCommandDispatcherName) return rt.commands;
  if (name == kEventDispatcherName) return rt.events;
  if (name == kExceptionManagerName) return rt.exceptions;
  return rt.redirector;
}

// The runtime's own objects and the component IDs under which zel.toml may
// list them.
constexpr std::pair<std::string_view, std::string_view> kBuiltins[] = {
    {kCommandDispatcherName, "go.zel.commandDispatcher"},
    {kEventDispatcherName, "go.zel.eventDispatcher"},
    {kExceptionManagerName, "go.zel.exception"},
    {kRedirectorName, "go.zel.redirect"},
};

std::string_view BuiltinName(std::string_view componentID) {
  for (const auto& [name, id] : kBuiltins) {
    if (id == componentID) return name;
  }
  return {};
}

Error LoadSharedPlugin(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return Errorf("load plugin %s: %s", path, why ? why : "dlopen failed");
  }
  // The library stays loaded: its code runs for the life of the process.
  using Entry = void (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, kSharedPluginEntry));
  if (entry == nullptr) {
    return Errorf("load plugin %s: it exports no %s function", path, kSharedPluginEntry);
  }
  try {
    entry();
  } catch (const std::exception& e) {
    return Errorf("load plugin %s: %s failed: %s", path, kSharedPluginEntry, e.what());
  }
  return {};
}

MessagePtr SystemMessage(uint32_t code, Any data = {}) {
  return AllocMessage(kMessageTypeSystem, code, std::move(data), std::string());
}

const char* StepName(uint32_t code) {
  switch (code) {
    case kSystemInit:
      return "init";
    case kSystemReady:
      return "ready";
    case kSystemRun:
      return "run";
    case kSystemStop:
      return "stop";
    default:
      return "shutdown";
  }
}

class Application final : public BuiltinObject, public IZELApplication {
 public:
  ~Application() override { Stop(); }

  Error Start(const std::string& configPath) override {
    std::lock_guard lock(mu_);
    if (runtime_) return Error("application is already started");
    auto config = ParseConfigFile(configPath);
    if (!config.ok()) return config.error();
    if (Error err = ConfigureLoggers(config->loggers, config->appenders)) {
      return Errorf("zel config %s: %v", configPath, err);
    }
    for (const auto& path : config->soPlugins) {
      if (Error err = LoadSharedPlugin(path)) return err;
    }
    for (const auto& plugin : config->sourcePlugins) {
      DefaultLogger().Debug("source plugin %s", plugin);
    }

    auto rt = std::make_shared<Runtime>();
    if (Error err = SetCurrentRuntime(rt)) return err;
    std::vector<ObjectEntry> initialised;
    Error err = Build(*rt, *config);
    if (!err) err = Deliver(*rt, *config, initialised);
    if (err) {
      for (uint32_t code : {kSystemStop, kSystemShutdown}) {
        for (const auto& e : initialised) (void)SafeHandle(*e.object, *SystemMessage(code));
      }
      Close(rt);
      return err;
    }
    runtime_ = std::move(rt);
    return {};
  }

  void Stop() override {
    std::lock_guard lock(mu_);
    if (!runtime_) return;
    auto objects = runtime_->objects.SystemObjects();
    for (uint32_t code : {kSystemStop, kSystemShutdown}) {
      auto msg = SystemMessage(code);
      for (const auto& e : objects) {
        Reply reply = SafeHandle(*e.object, *msg);
        if (!reply.ok()) {
          DefaultLogger().Warn("object %s %s: %v", e.name, StepName(code), reply.error());
        }
      }
    }
    Close(runtime_);
    runtime_.reset();
    FlushLoggers();
  }

 private:
  // Creates the objects and sets their collaborators.
  static Error Build(Runtime& rt, const Config& config) {
    for (const auto& [name, id] : kBuiltins) {
      if (Error err = rt.objects.Add({std::string(name), std::string(id), Get(rt, name), false})) {
        return err;
      }
    }
    bool websocketListed = false;
    for (const auto& o : config.objects) websocketListed |= o.componentID == kWebSocketComponentID;
    if (!websocketListed && HasComponent(kWebSocketComponentID)) {
      auto ws = CreateObject(kWebSocketComponentID);
      if (!ws.ok()) return Errorf("object %s: %v", kWebSocketObjectName, ws.error());
      if (Error err = AddObject(rt, std::string(kWebSocketObjectName),
                                std::string(kWebSocketComponentID), *ws)) {
        return err;
      }
    }

    for (const auto& o : config.objects) {
      if (std::string_view builtin = BuiltinName(o.componentID); !builtin.empty()) {
        // The runtime's own object, listed by the configuration: the same
        // object, under a further name when the entry gives another one.
        if (o.objectName == builtin) continue;
        if (Error err = rt.objects.Add({o.objectName, o.componentID, Get(rt, builtin), false})) {
          return err;
        }
        continue;
      }
      if (const ObjectEntry* known = rt.objects.Entry(o.objectName)) {
        return Errorf("duplicate object name %s (components %s and %s)", o.objectName,
                      known->componentID, o.componentID);
      }
      auto object = CreateObject(o.componentID);
      if (!object.ok()) return Errorf("object %s: %v", o.objectName, object.error());
      if (Error err = AddObject(rt, o.objectName, o.componentID, *object)) return err;
    }

    for (const auto& e : rt.objects.SystemObjects()) {
      auto* component = dynamic_cast<Component*>(e.object.get());
      if (component == nullptr) continue;
      for (InjectBase* inject : component->Injections()) {
        auto target = rt.objects.FindObject(inject->TargetName());
        if (!target.ok()) {
          return Errorf("object %s: injected object %s not found", e.name, inject->TargetName());
        }
        if (!inject->Bind(target->get())) {
          return Errorf("object %s: injected object %s does not implement %s", e.name,
                        inject->TargetName(), TypeName(inject->Interface()));
        }
      }
    }
    return {};
  }

  static Error AddObject(Runtime& rt, std::string name, std::string componentID,
                         const std::shared_ptr<IMessageHandler>& object) {
    // A single instance listed twice keeps its first name.
    const bool seen = rt.objects.GetObjectName(object.get()).ok();
    if (Error err = rt.objects.Add({name, std::move(componentID), object, !seen})) return err;
    if (auto* component = dynamic_cast<Component*>(object.get()); component && !seen) {
      ComponentAccess::Bind(*component, name, rt);
    }
    return {};
  }

  // init to each object with its initParm, ready to all, run to all.
  static Error Deliver(Runtime& rt, const Config& config, std::vector<ObjectEntry>& initialised) {
    auto objects = rt.objects.SystemObjects();
    for (const auto& e : objects) {
      std::string initParm = "{}";
      for (const auto& o : config.objects) {
        if (o.objectName == e.name) initParm = o.initParm;
      }
      initialised.push_back(e);
      Reply reply = SafeHandle(*e.object, *SystemMessage(kSystemInit, initParm));
      if (!reply.ok()) return Errorf("object %s init: %v", e.name, reply.error());
    }
    for (uint32_t code : {kSystemReady, kSystemRun}) {
      auto msg = SystemMessage(code);
      for (const auto& e : objects) {
        Reply reply = SafeHandle(*e.object, *msg);
        if (!reply.ok()) return Errorf("object %s %s: %v", e.name, StepName(code), reply.error());
      }
    }
    return {};
  }

  static void Close(const std::shared_ptr<Runtime>& rt) {
    const bool drained =
        rt->events->Close(std::chrono::duration_cast<std::chrono::milliseconds>(kEventDrainTime));
    rt->exceptions->Close();
    const bool idle = rt->exceptions->WaitIdle(
        std::chrono::duration_cast<std::chrono::milliseconds>(kTaskEndTime));
    ClearCurrentRuntime(rt.get());
    if (!drained || !idle) {
      DefaultLogger().Warn("application stop: %d background tasks still running%s",
                           rt->exceptions->Running(),
                           drained ? "" : ", event receivers still busy");
      // Threads still use the objects: keep them alive for the rest of the process.
      new std::shared_ptr<Runtime>(rt);
    }
  }

  std::mutex mu_;
  std::shared_ptr<Runtime> runtime_;
};

}  // namespace

std::shared_ptr<IMessageHandler> CreateApplicationObject() {
  return std::make_shared<Application>();
}

}  // namespace internal

std::shared_ptr<IZELApplication> NewApplication() {
  return std::make_shared<internal::Application>();
}

}  // namespace zel
