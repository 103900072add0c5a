// The component manager: registered plugins and components.
#include <algorithm>
#include <map>
#include <mutex>

#include "zel/application.h"
#include "zel/format.h"
#include "zel/logger.h"
#include "zel/plugin.h"

namespace zel {
namespace internal {
std::shared_ptr<IMessageHandler> CreateApplicationObject();
}

namespace {

struct Known {
  ComponentRecord record;
  std::string pluginID;
};

class Registry {
 public:
  static Registry& Get() {
    static auto* registry = new Registry();
    return *registry;
  }

  Error Register(PluginRecord plugin) {
    std::lock_guard lock(mu_);
    if (plugin.ID.empty()) return Error("plugin ID is empty");
    // Check everything first: a plugin is registered whole or not at all.
    for (size_t i = 0; i < plugin.components.size(); ++i) {
      const auto& c = plugin.components[i];
      if (c.componentID.empty()) return Errorf("plugin %s: component #%d has no ID", plugin.ID, i);
      if (c.creator == nullptr) {
        return Errorf("plugin %s: component %s has no creator", plugin.ID, c.componentID);
      }
      auto it = components_.find(c.componentID);
      if (it != components_.end() && !Same(it->second.record, c)) {
        return Errorf("plugin %s: component %s is already registered by plugin %s", plugin.ID,
                      c.componentID, it->second.pluginID);
      }
      for (size_t j = 0; j < i; ++j) {
        if (plugin.components[j].componentID == c.componentID && !Same(plugin.components[j], c)) {
          return Errorf("plugin %s: component %s is listed twice", plugin.ID, c.componentID);
        }
      }
    }
    for (const auto& c : plugin.components) {
      components_.try_emplace(c.componentID, Known{c, plugin.ID});
    }
    auto known = std::find_if(plugins_.begin(), plugins_.end(),
                              [&](const PluginRecord& p) { return p.ID == plugin.ID; });
    if (known == plugins_.end()) plugins_.push_back(std::move(plugin));
    return {};
  }

  Result<Creator> Find(std::string_view componentID) {
    std::lock_guard lock(mu_);
    auto it = components_.find(componentID);
    if (it == components_.end()) return Errorf("unknown component ID %s", componentID);
    return it->second.record.creator;
  }

  std::vector<PluginRecord> Plugins() {
    std::lock_guard lock(mu_);
    return plugins_;
  }

 private:
  Registry() {
    const ComponentRecord app{std::string(kApplicationComponentID), "1.0.0",
                              &internal::CreateApplicationObject};
    components_.try_emplace(app.componentID, Known{app, "zel"});
    plugins_.push_back(PluginRecord{"zel", "1.0.0", {app}});
  }

  static bool Same(const ComponentRecord& a, const ComponentRecord& b) {
    return a.componentID == b.componentID && a.version == b.version && a.creator == b.creator;
  }

  std::mutex mu_;
  std::map<std::string, Known, std::less<>> components_;
  std::vector<PluginRecord> plugins_;
};

}  // namespace

Error RegisterPlugin(PluginRecord plugin) {
  Error err = Registry::Get().Register(std::move(plugin));
  if (err) DefaultLogger().Fatal("registerPlugin error %s", err.Text());
  return err;
}

Result<std::shared_ptr<IMessageHandler>> CreateObject(std::string_view componentID) {
  auto creator = Registry::Get().Find(componentID);
  if (!creator.ok()) return creator.error();
  std::shared_ptr<IMessageHandler> object;
  try {
    object = (*creator)();
  } catch (const std::exception& e) {
    return Errorf("component %s: creator failed: %s", componentID, e.what());
  }
  if (!object) return Errorf("component %s: creator returned no object", componentID);
  return object;
}

bool HasComponent(std::string_view componentID) { return Registry::Get().Find(componentID).ok(); }

std::vector<PluginRecord> RegisteredPlugins() { return Registry::Get().Plugins(); }

}  // namespace zel
