/*
 * Drives a closed-loop load: it opens every connection, sends each its own tagged request once,
 * then waits on all sockets together. For each reply cut out, it records the time since that
 * client's last send and sends again at once, so each client keeps one request in flight. Only
 * replies inside the window after the warm-up give latencies, and the sorted list yields the rate
 * and the percentiles.
 */
#include "closed_loop.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>


namespace {

using Clock = std::chrono::steady_clock;

double percentileMs(std::vector<std::int64_t>& sortedNs, double fraction) {
  if (sortedNs.empty()) return 0;
  // index = floor(fraction × (n−1)). With 1000 samples at 0.99, that is floor(989.01) = 989, then
  // converted from ns to ms.
  std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(sortedNs.size() - 1));
  return static_cast<double>(sortedNs[index]) / 1e6;
}

struct Client {
  BenchConnection connection;
  std::string request;
  Clock::time_point sentAt;
};

}  // namespace

LoadResult runClosedLoop(const LoadCase& load) {
  LoadResult result;
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<platform::SocketHandle> sockets;
  for (int i = 0; i < load.clients; ++i) {
    auto client = std::make_unique<Client>();
    // The first failed open returns with ran false and failure filled in; connections already
    // opened close with their owners.
    if (!client->connection.open(load.port, load.opening, result.failure)) return result;
    // For example, client 0 sends requestStart followed by "_tflag":1}.
    client->request = load.requestStart + "\"_tflag\":" + std::to_string(i + 1) + "}";
    sockets.push_back(client->connection.socket());
    clients.push_back(std::move(client));
  }
  result.ran = true;

  const Clock::time_point measureFrom = Clock::now() + load.warmup;
  const Clock::time_point end = measureFrom + load.window;
  std::vector<std::int64_t> latencies;
  latencies.reserve(1 << 20);
  for (auto& client : clients) {
    client->sentAt = Clock::now();
    client->connection.sendText(client->request);
  }
  std::unique_ptr<bool[]> ready(new bool[sockets.size()]);
  std::string reply;
  Clock::time_point now = Clock::now();
  while (now < end && !sockets.empty()) {
    // The 100 ms timeout lets the loop notice the end of the window even with no traffic.
    if (platform::waitAnyReadable(sockets.data(), ready.get(), sockets.size(), 100) < 0) break;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      if (!ready[i]) continue;
      Client& client = *clients[i];
      if (!client.connection.receive()) {
        ++result.errors;
        // The client stays in clients, so indexes keep matching sockets.
        sockets[i] = platform::kInvalidSocket;  // poll skips it from now on
        continue;
      }
      // One read can hold several replies, and each one triggers a resend.
      while (client.connection.nextMessage(reply)) {
        ++result.replies;
        now = Clock::now();
        // Warm-up replies still count in result.replies and still resend, but they add no latency.
        if (now >= measureFrom && now < end) {
          latencies.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(now - client.sentAt).count());
          if (!load.expect.empty() && reply.find(load.expect) == std::string::npos) ++result.errors;
        }
        client.sentAt = now;
        if (!client.connection.sendText(client.request)) ++result.errors;
      }
    }
    now = Clock::now();
  }
  std::sort(latencies.begin(), latencies.end());
  const double windowSeconds = std::chrono::duration<double>(load.window).count();
  // Divides by the nominal window, not by the time that actually passed.
  result.perSecond = static_cast<double>(latencies.size()) / windowSeconds;
  result.p50Ms = percentileMs(latencies, 0.50);
  result.p99Ms = percentileMs(latencies, 0.99);
  result.p999Ms = percentileMs(latencies, 0.999);
  return result;
}
