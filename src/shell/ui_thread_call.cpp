#include "shell/ui_thread_call.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#if defined(__SANITIZE_THREAD__)
#define QV_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_TSAN 1
#endif
#endif

#ifdef QV_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace qv {
namespace {

// The sanitizer's synchronisation object for every hand-off.
[[maybe_unused]] char handOff;

inline void Release() {
#ifdef QV_TSAN
  __tsan_release(&handOff);
#endif
}

inline void Acquire() {
#ifdef QV_TSAN
  __tsan_acquire(&handOff);
#endif
}

}  // namespace

bool OnUiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void CallOnUiThread(QObject* receiver, const std::function<void()>& work) {
  if (QThread::currentThread() == receiver->thread()) {
    work();
    return;
  }
  Release();
  QMetaObject::invokeMethod(
      receiver,
      [&work] {
        Acquire();
        work();
        Release();
      },
      Qt::BlockingQueuedConnection);
  Acquire();
}

}  // namespace qv
