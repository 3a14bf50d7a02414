// Handing work from a batch worker to the user-interface thread: loading and
// showing a block, the progress display, message boxes, closing the progress
// dialog. Every hand-off between the two threads goes through these two calls.
#pragma once

#include <functional>

namespace qv {

// True on the thread that runs the application's event loop.
bool OnUiThread();

// Runs `work` on the user-interface thread and returns when it has run; on that
// thread itself it runs at once. That thread must not be waiting for the caller.
void CallOnUiThread(const std::function<void()>& work);

// Queues `work` for the user-interface thread and returns at once. Queued work
// runs in the order it was queued, before any later CallOnUiThread work.
void PostToUiThread(std::function<void()> work);

// Both calls order memory: every write the caller made before the call happens
// before `work`, and for CallOnUiThread every write of `work` happens before the
// return. Qt's event queue gives that order, but Debian's Qt is not built for
// ThreadSanitizer, so the calls also state it to the sanitizer.

}  // namespace qv
