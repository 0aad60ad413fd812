// Delivery of the interrupt and termination signals (SIGINT, SIGTERM).
#pragma once

namespace platform {

using TerminationHandler = void (*)(int signalNumber);

// Arranges for `handler` to run, outside signal context, for every SIGINT or
// SIGTERM. On POSIX this blocks both signals in the calling thread (call it
// before any other thread exists, so every thread inherits the mask) and
// starts a thread that receives them with sigwait. On Windows the C runtime
// already runs the handler on a thread of its own.
void installTerminationHandler(TerminationHandler handler);

// Ends that delivery: waits for a handler call in progress, then (POSIX)
// stops and joins the receiving thread, so the process ends with no thread
// of its own left. Signals arriving afterwards stay blocked until the
// process ends. Do not call it from the handler, nor while holding a lock
// the handler takes.
void removeTerminationHandler();

}  // namespace platform
