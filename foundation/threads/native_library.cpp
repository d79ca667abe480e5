/*
 * Wraps the dlopen family around one handle, which is null exactly while nothing is loaded.
 */
#include "foundation/threads/native_library.h"

#include <dlfcn.h>

NativeLibrary::~NativeLibrary() {
  if (handle_) dlclose(handle_);
}

bool NativeLibrary::Load(const std::string& path) {
  if (handle_) return true;
  handle_ = dlopen(path.c_str(), RTLD_NOW);
  if (!handle_) RememberLoaderError();
  return handle_ != nullptr;
}

void* NativeLibrary::GetSymbol(const std::string& name) const {
  if (!handle_) return nullptr;
  return dlsym(handle_, name.c_str());
}

bool NativeLibrary::Unload() {
  if (!handle_) return false;
  if (dlclose(handle_) != 0) {
    RememberLoaderError();
    return false;
  }
  handle_ = nullptr;
  return true;
}

void NativeLibrary::RememberLoaderError() {
  // dlerror clears its message when read and returns null when there is none, so it is called once
  // and copied.
  const char* text = dlerror();
  lastError_ = text ? text : "";
}
