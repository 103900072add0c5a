#include "platform/dynlib/dynlib.h"

#include <dlfcn.h>

#include <string>

namespace platform::dynlib {

zel::Result<void*> Open(const char* soname) {
  void* lib = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = ::dlerror();
    return zel::Error(why != nullptr ? why : std::string(soname) + ": cannot be loaded");
  }
  return lib;
}

void* Symbol(void* lib, const char* symbol) { return ::dlsym(lib, symbol); }

}  // namespace platform::dynlib
