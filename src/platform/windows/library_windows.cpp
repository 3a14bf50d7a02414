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

// A library given up is unloaded: Windows answers a later load by bare name with any
// module of that name already loaded, wherever it came from, so a candidate that
// lacked the entry points would otherwise shadow the right one. Entry points are kept
// only together with their library, which then lives as long as they do.
DynamicLibrary::~DynamicLibrary() { ::FreeLibrary(static_cast<HMODULE>(handle_)); }

void* DynamicLibrary::Symbol(const char* name) const {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace qv
