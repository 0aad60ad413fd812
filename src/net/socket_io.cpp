#include "net/socket_io.h"

#include <algorithm>
#include <cstring>

namespace {

// The next wait: one step, or what is left before the deadline.
int waitStepMs(Deadline deadline) {
  if (deadline == kNoDeadline) return kIoStepMs;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - std::chrono::steady_clock::now())
                  .count();
  return static_cast<int>(std::max<long long>(0, std::min<long long>(left + 1, kIoStepMs)));
}

}  // namespace

IoStatus receiveAvailable(SocketHandle socket, void* buffer, std::size_t capacity,
                          const std::atomic<bool>& running, Deadline deadline,
                          std::size_t& received) {
  received = 0;
  while (running) {
    long result = platform::receiveSome(socket, buffer, capacity);
    if (result > 0) {
      received = static_cast<std::size_t>(result);
      return IoStatus::kDone;
    }
    if (result != platform::kWouldBlock) return IoStatus::kClosed;
    if (std::chrono::steady_clock::now() >= deadline) return IoStatus::kTimedOut;
    if (platform::waitReadable(socket, waitStepMs(deadline)) < 0) return IoStatus::kClosed;
  }
  return IoStatus::kStopped;
}

IoStatus receiveExactly(InboundStream& stream, void* buffer, std::size_t length,
                        const std::atomic<bool>& running, Deadline deadline) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = std::min(length, stream.pending.size());
  if (done > 0) {
    std::memcpy(out, stream.pending.data(), done);
    stream.pending.erase(0, done);
  }
  while (done < length) {
    std::size_t received = 0;
    IoStatus status =
        receiveAvailable(stream.socket, out + done, length - done, running, deadline, received);
    if (status != IoStatus::kDone) return status;
    done += received;
  }
  return IoStatus::kDone;
}

bool sendAll(SocketHandle socket, const void* data, std::size_t length,
             const std::atomic<bool>& running, Deadline deadline) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t sent = 0;
  while (sent < length) {
    if (!running) return false;
    long result = platform::sendSome(socket, bytes + sent, length - sent);
    if (result > 0) {
      sent += static_cast<std::size_t>(result);
      continue;
    }
    if (result != platform::kWouldBlock || std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    if (platform::waitWritable(socket, waitStepMs(deadline)) < 0) return false;
  }
  return true;
}

bool sendAll(SocketHandle socket, const std::vector<std::uint8_t>& bytes,
             const std::atomic<bool>& running, Deadline deadline) {
  return sendAll(socket, bytes.data(), bytes.size(), running, deadline);
}
