#include "net/handshake.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <regex>

#include "log/logger.h"
#include "net/base64.h"
#include "net/sha1.h"
#include "net/socket_io.h"

namespace {

const char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Accumulates the request until its blank line. Each receive takes at most
// 4095 bytes and keeps them up to the first NUL.
bool readHttpRequest(SocketHandle socket, const std::atomic<bool>& running, std::string& request) {
  char buffer[4096];
  for (;;) {
    std::size_t received = 0;
    if (receiveAvailable(socket, buffer, sizeof(buffer) - 1, running, received) !=
        IoStatus::kDone) {
      return false;
    }
    buffer[received] = '\0';
    request.append(buffer, std::strlen(buffer));
    if (request.find("\r\n\r\n") != std::string::npos) return true;
    if (request.size() > kMaxHandshakeRequest) return false;
  }
}

}  // namespace

bool findWebSocketKey(const std::string& request, std::string& key) {
  // The expression finds the header and the key's first character; the rest
  // of the key is taken by hand. A repeated group in the expression would
  // recurse once per key character in the standard library's matcher, and a
  // hostile key of a few thousand characters would overflow the stack of a
  // client thread.
  static const std::regex start("Sec-WebSocket-Key: [A-Za-z0-9+/=]", std::regex::ECMAScript);
  static const char kKeyCharacters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  std::smatch match;
  if (!std::regex_search(request, match, start)) return false;
  std::string::size_type first = static_cast<std::string::size_type>(match.position(0)) +
                                 match.length(0) - 1;
  std::string::size_type end = request.find_first_not_of(kKeyCharacters, first);
  key = request.substr(first, end == std::string::npos ? std::string::npos : end - first);
  return true;
}

std::string computeAcceptKey(const std::string& key) {
  Sha1Digest digest = sha1(key + kWebSocketGuid);
  return base64Encode(digest.data(), digest.size());
}

std::string buildHandshakeResponse(const std::string& acceptKey) {
  return "HTTP/1.1 101 Switching Protocols\r\n"
         "Upgrade: websocket\r\n"
         "Connection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         acceptKey + "\r\n\r\n";
}

std::string generateClientId() {
  // One generator for the process, seeded on first use; idMutex guards it.
  static std::mutex idMutex;
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> distribution(1000, 9999);

  auto now = std::chrono::system_clock::now().time_since_epoch();
  long long milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  int number;
  {
    std::lock_guard<std::mutex> lock(idMutex);
    number = distribution(generator);
  }
  return "client_" + std::to_string(milliseconds) + "_" + std::to_string(number);
}

bool performHandshake(SocketHandle socket, const std::atomic<bool>& running,
                      std::string& clientId) {
  Logger& log = Logger::instance();
  log.debug("Performing WebSocket handshake for socket " + std::to_string(socket));

  std::string request;
  if (!readHttpRequest(socket, running, request)) {
    log.error("Failed to read HTTP request");
    return false;
  }
  log.debug("Received HTTP request: " + request);

  std::string key;
  if (!findWebSocketKey(request, key)) {
    log.error("WebSocket key not found in request");
    return false;
  }
  log.debug("WebSocket key: " + key);

  std::string acceptKey = computeAcceptKey(key);
  clientId = generateClientId();
  std::string response = buildHandshakeResponse(acceptKey);
  if (!sendAll(socket, response.data(), response.size(), running)) {
    log.error("Failed to send handshake response");
    return false;
  }
  log.info("WebSocket handshake completed successfully");
  return true;
}
