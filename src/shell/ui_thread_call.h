// Running a piece of work on the user-interface thread and waiting for it: the one
// way a batch worker hands work to that thread (loading and showing a block, the
// progress text of an import, message boxes, closing the progress dialog).
#pragma once

#include <functional>

class QObject;

namespace qv {

// True on the thread that runs the application's event loop.
bool OnUiThread();

// Runs `work` on the thread of `receiver` (the user-interface thread) and returns
// when it has run. On that thread itself it runs at once. The receiver must live
// until the call returns, and that thread must not be waiting for the caller.
//
// Every write the caller made before the call happens before `work`, and every
// write of `work` happens before the return. Qt's hand-off gives that order, but
// Debian's Qt is not built for ThreadSanitizer, so the call also states it to the
// sanitizer.
void CallOnUiThread(QObject* receiver, const std::function<void()>& work);

}  // namespace qv
