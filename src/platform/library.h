// Run-time loading of shared libraries (the codec plugin, libvorbisfile).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace qv {

class DynamicLibrary {
 public:
  // Null when the library cannot be loaded. `path` may be a bare soname, which the
  // system's search rules resolve.
  static std::unique_ptr<DynamicLibrary> Open(const std::string& path);
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Null when the library has no such symbol.
  void* Symbol(const char* name) const;

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace qv
