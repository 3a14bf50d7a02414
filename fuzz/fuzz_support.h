// Shared pieces of the reader fuzz targets: a Ui that answers from a script and
// only counts what it is told, a scratch folder per process for readers that take
// a path (in RAM when /dev/shm is there), and the LW codec bound from sources
// compiled into the target instead of the plugin, so that it carries coverage.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/ui.h"

namespace qv::fuzz {

using Bytes = std::vector<std::uint8_t>;

class QuietUi : public Ui {
 public:
  void ShowMessage(const std::string& text, const std::string&) override {
    ++messages;
    last = text;
  }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> PickFolder(const std::string&) override {
    if (folders.empty()) return std::nullopt;
    std::string f = folders.front();
    folders.pop_front();
    return f;
  }

  int messages = 0;
  std::string last;
  std::deque<std::string> folders;
};

// <base>/qv-fuzz-<name>-<pid>, made once and removed when the process exits.
inline const std::filesystem::path& ScratchFolder(const char* name) {
  static const std::filesystem::path folder = [name] {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0)
      base = std::filesystem::temp_directory_path();
    auto path = base / ("qv-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path, ec);
    std::filesystem::create_directories(path, ec);
    return path;
  }();
  static const bool registered = [] {
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    return true;
  }();
  (void)registered;
  return folder;
}

inline void WriteFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  if (!out) std::abort();  // the scratch folder itself failed: not a finding
}

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A finding that no sanitizer sees: a broken promise of a reader's header.
[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

inline void Expect(bool condition, const char* what) {
  if (!condition) Broken(what);
}

}  // namespace qv::fuzz

#ifdef QV_FUZZ_LINKED_CODEC
#include "lwcodec/brelcodec.h"
#include "package/byte_order.h"
#include "package/store.h"

namespace qv::fuzz {

// A container may claim up to 4 GiB from a few bytes; such claims are a memory
// test, not a parsing one. Above this the decode answers as a failed allocation
// would, which the callers must handle as well.
inline constexpr std::uint32_t kLargestLwOutput = 16u << 20;

inline std::uint32_t BoundedDecode(const void* container, std::uint32_t length, void** out,
                                   std::uint32_t* outLength, void* window, std::uint32_t message) {
  if (container && length >= 8 && LoadLE32(static_cast<const std::uint8_t*>(container) + 4) > kLargestLwOutput)
    return LW_NO_MEMORY;
  return LW_MemoryDecode(container, length, out, outLength, window, message);
}

inline void BindLinkedCodec(Store& store) {
  store.codec.decode = &BoundedDecode;
  store.codec.encode = &LW_MemoryEncode;
  store.codec.release = &LW_Free;
}

}  // namespace qv::fuzz
#endif
