#include "net/socket_io.h"

IoStatus receiveAvailable(SocketHandle socket, void* buffer, std::size_t capacity,
                          const std::atomic<bool>& running, std::size_t& received) {
  received = 0;
  while (running) {
    long result = platform::receiveSome(socket, buffer, capacity);
    if (result > 0) {
      received = static_cast<std::size_t>(result);
      return IoStatus::kDone;
    }
    if (result != platform::kWouldBlock) return IoStatus::kClosed;
    if (platform::waitReadable(socket, kIoStepMs) < 0) return IoStatus::kClosed;
  }
  return IoStatus::kStopped;
}

IoStatus receiveExactly(SocketHandle socket, void* buffer, std::size_t length,
                        const std::atomic<bool>& running) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    std::size_t received = 0;
    IoStatus status = receiveAvailable(socket, out + done, length - done, running, received);
    if (status != IoStatus::kDone) return status;
    done += received;
  }
  return IoStatus::kDone;
}

bool sendAll(SocketHandle socket, const void* data, std::size_t length,
             const std::atomic<bool>& running) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t sent = 0;
  while (sent < length) {
    if (!running) return false;
    long result = platform::sendSome(socket, bytes + sent, length - sent);
    if (result > 0) {
      sent += static_cast<std::size_t>(result);
    } else if (result != platform::kWouldBlock || platform::waitWritable(socket, kIoStepMs) < 0) {
      return false;
    }
  }
  return true;
}

bool sendAll(SocketHandle socket, const std::vector<std::uint8_t>& bytes,
             const std::atomic<bool>& running) {
  return sendAll(socket, bytes.data(), bytes.size(), running);
}
