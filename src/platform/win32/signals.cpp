// The C runtime calls the SIGINT handler for a Ctrl+C on a thread the console
// creates for it, so the handler already runs as ordinary code and may lock
// and log (SIGTERM only comes from raise()). Two things are left to do here: the
// runtime resets the handler to the default after each call (the next Ctrl+C
// would kill the process), and removal must wait for a call in progress.
#include "platform/signals.h"

#include <csignal>

#include <atomic>
#include <mutex>

namespace platform {

namespace {

std::atomic<TerminationHandler> g_handler{nullptr};

// Held for the length of every handler call, so removal can wait for one.
// Never destroyed: a Ctrl+C may arrive during static destruction.
std::mutex& callMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

void onSignal(int signalNumber) {
  // Armed again first: the runtime has just restored the default.
  std::signal(signalNumber, onSignal);
  std::lock_guard<std::mutex> lock(callMutex());
  TerminationHandler handler = g_handler.load();
  if (handler != nullptr) handler(signalNumber);
}

}  // namespace

void installTerminationHandler(TerminationHandler handler) {
  g_handler.store(handler);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
}

// The runtime's handlers stay in place and swallow later signals, as the
// POSIX side keeps them blocked.
void removeTerminationHandler() {
  std::lock_guard<std::mutex> lock(callMutex());
  g_handler.store(nullptr);
}

}  // namespace platform
