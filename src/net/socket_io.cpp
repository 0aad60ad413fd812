#include "net/socket_io.h"

#include <algorithm>
#include <cstring>

namespace {

// What one receive may take beyond what was asked, for the reads after it.
constexpr std::size_t kReadAhead = 4096;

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
  // Receiving first: callers mostly come here once a wait said readable.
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

namespace {

// Moves up to `length` pending bytes to `out`; returns how many.
std::size_t takePending(InboundStream& stream, std::uint8_t* out, std::size_t length) {
  std::size_t taken = std::min(length, stream.pending.size());
  if (taken > 0) {
    std::memcpy(out, stream.pending.data(), taken);
    stream.pending.erase(0, taken);
  }
  return taken;
}

}  // namespace

IoStatus receiveExactly(InboundStream& stream, void* buffer, std::size_t length,
                        const std::atomic<bool>& running, Deadline deadline) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = takePending(stream, out, length);
  while (done < length) {
    std::size_t received = 0;
    const std::size_t wanted = length - done;
    if (wanted >= kReadAhead) {  // a large payload goes straight into place
      IoStatus status = receiveAvailable(stream.socket, out + done, wanted, running, deadline, received);
      if (status != IoStatus::kDone) return status;
      done += received;
      continue;
    }
    // Small reads (a frame's header, key, short payload) take what the
    // socket holds in one call; the rest waits in `pending` for the next.
    char chunk[kReadAhead];
    IoStatus status = receiveAvailable(stream.socket, chunk, sizeof(chunk), running, deadline, received);
    if (status != IoStatus::kDone) return status;
    stream.pending.append(chunk, received);
    done += takePending(stream, out + done, wanted);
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
