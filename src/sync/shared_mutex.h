// A lock that many threads hold together or one thread holds alone,
// annotated for clang's analysis like Mutex.
//
// A thread that wants it alone is not starved by a steady stream of
// sharers (glibc's rwlock lets new readers in ahead of a waiting writer by
// default): while one waits, threads arriving to share it queue behind it.
#pragma once

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "sync/thread_annotations.h"

class CAPABILITY("mutex") SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void lock() ACQUIRE() {
    exclusiveWanted_.fetch_add(1);
    gate_.lock();
    mutex_.lock();
    gate_.unlock();
    exclusiveWanted_.fetch_sub(1);
  }
  void unlock() RELEASE() { mutex_.unlock(); }

  void lockShared() ACQUIRE_SHARED() {
    if (exclusiveWanted_.load() > 0) {
      // Wait until the thread that wants it alone has had its turn.
      gate_.lock();
      gate_.unlock();
    }
    mutex_.lock_shared();
  }
  void unlockShared() RELEASE_SHARED() { mutex_.unlock_shared(); }

 private:
  std::shared_mutex mutex_;
  std::mutex gate_;  // held by a thread on its way to holding mutex_ alone
  std::atomic<int> exclusiveWanted_{0};
};

// Holds the lock alone for its scope.
class SCOPED_CAPABILITY ExclusiveLock {
 public:
  explicit ExclusiveLock(SharedMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~ExclusiveLock() RELEASE() { mutex_.unlock(); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  SharedMutex& mutex_;
};

// Shares the lock for its scope.
class SCOPED_CAPABILITY SharedLock {
 public:
  explicit SharedLock(SharedMutex& mutex) ACQUIRE_SHARED(mutex) : mutex_(mutex) { mutex_.lockShared(); }
  ~SharedLock() RELEASE() { mutex_.unlockShared(); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

 private:
  SharedMutex& mutex_;
};
