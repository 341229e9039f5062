// A shared library the bridge loads when a command first needs it, and the
// functions it takes from it.
#pragma once

#include <dlfcn.h>

#include <initializer_list>

struct LoadedLibrary {
  void* handle = nullptr;

  // Opens the first of names the dynamic loader finds.
  bool load(std::initializer_list<const char*> names) {
    for (const char* name : names)
      if ((handle = dlopen(name, RTLD_NOW | RTLD_LOCAL))) return true;
    return false;
  }
  // Points f at symbol; false when the library lacks it.
  template <typename F>
  bool take(F& f, const char* symbol) {
    f = reinterpret_cast<F>(dlsym(handle, symbol));
    return f != nullptr;
  }
  // Gives the library up after a missing symbol.
  void drop() {
    dlclose(handle);
    handle = nullptr;
  }
};
