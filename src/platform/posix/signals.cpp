// SIGINT and SIGTERM are blocked in every thread and taken by one thread of
// their own with sigwait, so the handler runs as ordinary code: it may lock,
// log and join threads, which a real signal handler may not.
#include "platform/signals.h"

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <thread>

namespace platform {

namespace {

std::atomic<TerminationHandler> g_handler{nullptr};
std::once_flag g_receiverStarted;

void receiveSignals(sigset_t signals) {
  for (;;) {
    int signalNumber = 0;
    if (sigwait(&signals, &signalNumber) != 0) continue;
    TerminationHandler handler = g_handler.load();
    if (handler != nullptr) handler(signalNumber);
  }
}

}  // namespace

void installTerminationHandler(TerminationHandler handler) {
  g_handler.store(handler);
  std::call_once(g_receiverStarted, [] {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked here first, so the receiver and every thread created later
    // inherit the mask and sigwait is the only way the signals arrive.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Detached: it waits for signals until the process ends.
    std::thread(receiveSignals, signals).detach();
  });
}

}  // namespace platform
