#ifndef FOUNDATION_THREADS_NATIVE_LIBRARY_H_
#define FOUNDATION_THREADS_NATIVE_LIBRARY_H_

#include <string>

// A dynamic library loaded at run time, with every symbol bound at load. Symbol addresses are
// valid only while the library stays loaded; the destructor unloads it.
// Thread safety: one thread at a time per object.
class NativeLibrary {
 public:
  NativeLibrary() = default;
  ~NativeLibrary();
  NativeLibrary(const NativeLibrary&) = delete;
  NativeLibrary& operator=(const NativeLibrary&) = delete;

  // True at once when a library is loaded already, whatever `path` names.
  bool Load(const std::string& path);
  bool IsLoaded() const { return handle_ != nullptr; }
  // The address of `name` in the loaded library; null when nothing is loaded or it is missing.
  void* GetSymbol(const std::string& name) const;
  // False when nothing is loaded or closing fails (the library then stays loaded).
  bool Unload();
  // The loader's text for the last failed Load or Unload.
  const std::string& LastError() const { return lastError_; }

 private:
  void RememberLoaderError();

  void* handle_ = nullptr;
  std::string lastError_;
};

#endif  // FOUNDATION_THREADS_NATIVE_LIBRARY_H_
