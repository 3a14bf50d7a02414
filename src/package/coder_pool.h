// Coders of a compression library (libdeflate's compressors and decompressors) lent
// to one call at a time and kept for the next, shared by all threads: allocating a
// coder costs more than packing a small block or a small picture.
//
// Deliberately not thread_local objects. In the Windows build (mingw-w64, emulated
// TLS) a thread's thread_local storage is released by a thread-exit hook that can run
// before the objects' destructors, which then read their pointer from freed memory
// and free a bad pointer; every short-lived thread that had used a coder crashed as
// it ended. A pool owns its coders outright and frees them only when it is destroyed.
#pragma once

#include <mutex>
#include <vector>

namespace qv {

// Make gives a new coder or null when none can be made; Free releases one.
// The pool holds at most as many idle coders as threads ever used one at once.
// Thread-safety: every member may be called from any thread at once.
template <typename Coder, Coder* (*Make)(), void (*Free)(Coder*)>
class CoderPool {
 public:
  CoderPool() = default;
  CoderPool(const CoderPool&) = delete;
  CoderPool& operator=(const CoderPool&) = delete;
  // Frees the idle coders; every lent one must have been given back.
  ~CoderPool() {
    for (Coder* c : idle_) Free(c);
  }

  // A coder for the caller alone until it is given back (ownership stays with the
  // pool); null when none is idle and none can be made.
  Coder* Take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        Coder* c = idle_.back();
        idle_.pop_back();
        return c;
      }
    }
    return Make();
  }

  // Gives back a coder from Take (null is ignored). When the pool cannot keep it
  // (no memory for its list) the coder is freed.
  void Give(Coder* c) {
    if (!c) return;
    std::lock_guard lock(mutex_);
    try {
      idle_.push_back(c);
    } catch (...) {
      Free(c);
    }
  }

  // Takes a coder for a scope; get() is null when none could be made.
  class Lease {
   public:
    explicit Lease(CoderPool& pool) : pool_(pool), coder_(pool.Take()) {}
    ~Lease() { pool_.Give(coder_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Coder* get() const { return coder_; }

   private:
    CoderPool& pool_;
    Coder* coder_;
  };

 private:
  std::mutex mutex_;
  std::vector<Coder*> idle_;
};

}  // namespace qv
