#include "demo/plugin/store/store.h"

namespace demo::store {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = "go.demo.store", .version = "1.0.0", .components = {Component}});
}

}  // namespace demo::store
