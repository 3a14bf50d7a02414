#include "shell/ui_thread_call.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSemaphore>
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

// One piece of work. It is made (and its fields written) before the release, and
// read only after the acquire: Qt's own queue, which the sanitizer cannot see,
// carries it in between.
class WorkEvent : public QEvent {
 public:
  static QEvent::Type Kind() {
    static const auto kind = QEvent::Type(QEvent::registerEventType());
    return kind;
  }
  WorkEvent(std::function<void()> work, QSemaphore* done) : QEvent(Kind()), work_(std::move(work)), done_(done) {}

  void Run() {
    work_();
    if (done_) {
      Release();
      done_->release();
    }
  }

 private:
  std::function<void()> work_;
  QSemaphore* done_;  // null for queued work; else the caller waits on it
};

class Receiver : public QObject {
 public:
  bool event(QEvent* event) override {
    // Before the event is even looked at: it was written on the other thread.
    Acquire();
    if (event->type() != WorkEvent::Kind()) return QObject::event(event);
    static_cast<WorkEvent*>(event)->Run();
    return true;
  }
};

// Lives on the user-interface thread for the whole run.
Receiver& UiReceiver() {
  static Receiver* receiver = [] {
    auto* r = new Receiver;
    if (r->thread() != QCoreApplication::instance()->thread()) r->moveToThread(QCoreApplication::instance()->thread());
    return r;
  }();
  return *receiver;
}

}  // namespace

bool OnUiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void CallOnUiThread(const std::function<void()>& work) {
  if (OnUiThread()) {
    work();
    return;
  }
  QSemaphore done;
  auto* event = new WorkEvent(work, &done);
  Release();
  QCoreApplication::postEvent(&UiReceiver(), event);
  done.acquire();
  Acquire();
}

void PostToUiThread(std::function<void()> work) {
  auto* event = new WorkEvent(std::move(work), nullptr);
  Release();
  QCoreApplication::postEvent(&UiReceiver(), event);
}

}  // namespace qv
