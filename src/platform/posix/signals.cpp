// SIGINT and SIGTERM are blocked in every thread and taken by one thread of
// their own with sigwait, so the handler runs as ordinary code: it may lock,
// log and join threads, which a real signal handler may not.
#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace platform {

namespace {

std::atomic<TerminationHandler> g_handler{nullptr};
// Set before the receiver is woken for the last time.
std::atomic<bool> g_quit{false};

// Guards g_receiver. Never destroyed: the receiver may outlive static
// destruction when nobody removes it.
std::mutex& receiverMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::thread* g_receiver = nullptr;

sigset_t terminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

void receiveSignals() {
  sigset_t signals = terminationSignals();
  for (;;) {
    int signalNumber = 0;
    if (sigwait(&signals, &signalNumber) != 0) continue;
    if (g_quit.load()) return;
    TerminationHandler handler = g_handler.load();
    if (handler != nullptr) handler(signalNumber);
  }
}

}  // namespace

void installTerminationHandler(TerminationHandler handler) {
  std::lock_guard<std::mutex> lock(receiverMutex());
  g_handler.store(handler);
  if (g_receiver != nullptr) return;
  // Blocked here first, so the receiver and every thread created later
  // inherit the mask and sigwait is the only way the signals arrive.
  sigset_t signals = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  g_quit.store(false);
  g_receiver = new std::thread(receiveSignals);
}

void removeTerminationHandler() {
  std::lock_guard<std::mutex> lock(receiverMutex());
  if (g_receiver == nullptr) return;
  g_quit.store(true);
  // Wakes the receiver; if a real signal wins the race, it ends the thread
  // instead and this one stays pending, blocked, until the process ends.
  pthread_kill(g_receiver->native_handle(), SIGTERM);
  g_receiver->join();
  delete g_receiver;
  g_receiver = nullptr;
  g_handler.store(nullptr);
}

}  // namespace platform
