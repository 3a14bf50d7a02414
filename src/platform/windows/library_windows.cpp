#include <windows.h>

#include "platform/library.h"
#include "platform/windows/wide.h"

namespace qv {

// `path` is UTF-8. A full path is loaded with the search for its own dependencies
// starting in its folder, as a library beside the tool expects.
std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path) {
  const std::wstring wide = WideFromUtf8(path);
  if (wide.empty()) return nullptr;
  const bool full = wide.find_first_of(L"\\/") != std::wstring::npos;
  HMODULE module = ::LoadLibraryExW(wide.c_str(), nullptr, full ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  if (!module) return nullptr;
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(module));
}

// Libraries stay loaded until the process ends: entry points bound from them are
// kept in long-lived records.
DynamicLibrary::~DynamicLibrary() = default;

void* DynamicLibrary::Symbol(const char* name) const {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace qv
