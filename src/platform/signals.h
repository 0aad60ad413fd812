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

}  // namespace platform
