// The codec library's progress receiver (LW_Window) told as a Progress. The library
// calls its receiver after every 8192 bytes it has made (decoding) or read
// (encoding) and once at the end, without a count: each call is counted here as
// 8192 more bytes of the coding's total, never past it, and the end of a coding
// that succeeded (Finish) as all of them.
//
// Threads: the library calls the receiver on the thread of the coding call, so one
// CodecProgress serves one coding call at a time. The library's interface is
// unchanged: window() is what its `window` argument takes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "lwcodec/brelcodec.h"
#include "platform/progress.h"

namespace qv {

class CodecProgress {
 public:
  // `total`: the bytes the coding makes (decoding: the container's N) or reads
  // (encoding: the input's length). `to` must outlive the coding call.
  CodecProgress(Progress& to, std::uint64_t total, std::string label)
      : to_(to), total_(total), label_(std::move(label)) {
    receiver_.window.send = &Send;
    receiver_.owner = this;
  }
  CodecProgress(const CodecProgress&) = delete;
  CodecProgress& operator=(const CodecProgress&) = delete;

  // The `window` argument of LW_MemoryDecode, LW_MemoryEncode and the other coding calls.
  void* window() { return &receiver_; }
  // Reports the whole total once the coding call has returned LW_OK.
  void Finish() { to_.Report(total_, total_, label_); }

  static constexpr std::uint64_t kBytesPerCall = 8192;

 private:
  // LW_Window first, so that the library's pointer to it is one to the receiver.
  struct Receiver {
    LW_Window window;
    CodecProgress* owner;
  };

  static void Send(void* window, std::uint32_t /*message*/) {
    CodecProgress& self = *static_cast<Receiver*>(window)->owner;
    self.done_ = std::min(self.total_, self.done_ + kBytesPerCall);
    self.to_.Report(self.done_, self.total_, self.label_);
  }

  Receiver receiver_{};
  Progress& to_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::string label_;
};

}  // namespace qv
