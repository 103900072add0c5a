// Shared libraries loaded when a feature is first used, not with the program.
//
// A library that only some consoles need, or that pulls many others in with
// it, costs every start its loading, its initialisers and its resident pages
// when it is linked. Such a library is opened here on first use instead; its
// headers still give the types, constants and the functions' signatures:
//
//   struct Curl { decltype(&::curl_easy_init) easy_init = nullptr; };
//   auto lib = platform::dynlib::Open("libcurl.so.4");
//   if (!lib) return lib.error();
//   Curl curl;
//   if (!platform::dynlib::Find(lib.value(), "curl_easy_init", curl.easy_init)) ...
//
// A library once opened stays loaded for the life of the process.
#pragma once

#include "zel/result.h"

namespace platform::dynlib {

// Opens the shared library `soname` (its symbols bound now, kept out of the
// global namespace). The error is the dynamic loader's own message, which
// names the library.
zel::Result<void*> Open(const char* soname);

// The address of `symbol` in `lib` (or in the libraries it brought with it),
// or nullptr when none defines it.
void* Symbol(void* lib, const char* symbol);

// Sets `fn` to the function `symbol` of `lib`; false when it has none.
template <class Fn>
bool Find(void* lib, const char* symbol, Fn*& fn) {
  fn = reinterpret_cast<Fn*>(Symbol(lib, symbol));
  return fn != nullptr;
}

}  // namespace platform::dynlib
