// Reads and writes on a connected, non-blocking socket that never wait
// longer than one step (kIoStepMs) without looking at the caller's running
// flag and deadline: a silent, stalled or non-reading peer cannot keep a
// thread from stopping.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/socket_layer.h"

constexpr int kIoStepMs = 100;

using Deadline = std::chrono::steady_clock::time_point;
constexpr Deadline kNoDeadline = Deadline::max();

enum class IoStatus {
  kDone,      // everything asked for was read or written
  kClosed,    // the peer closed the connection, or it failed
  kStopped,   // `running` fell while waiting
  kTimedOut,  // the deadline passed while waiting
};

// A connected socket and the bytes already taken from it but not yet used
// (those that came in the same packet as the handshake's blank line).
struct InboundStream {
  SocketHandle socket;
  std::string pending;
};

// Waits for data and reads what is there, at most `capacity` bytes. On
// kDone, `received` is at least 1.
IoStatus receiveAvailable(SocketHandle socket, void* buffer, std::size_t capacity,
                          const std::atomic<bool>& running, Deadline deadline,
                          std::size_t& received);

// Reads exactly `length` bytes, however the peer splits them, pending bytes
// first. A short read may take more from the socket than asked (at most a
// few KiB); the surplus stays in `pending`.
IoStatus receiveExactly(InboundStream& stream, void* buffer, std::size_t length,
                        const std::atomic<bool>& running, Deadline deadline = kNoDeadline);

// Writes the whole buffer; false when the connection failed, or `running`
// fell or the deadline passed before it was all written (bytes already sent
// stay sent). True at once for an empty buffer.
bool sendAll(SocketHandle socket, const void* data, std::size_t length,
             const std::atomic<bool>& running, Deadline deadline = kNoDeadline);
bool sendAll(SocketHandle socket, const std::vector<std::uint8_t>& bytes,
             const std::atomic<bool>& running, Deadline deadline = kNoDeadline);
