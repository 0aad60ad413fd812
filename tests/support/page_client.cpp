/*
 * Client-side steps a test takes as a page or program. openPage chains connect, handshake and the
 * welcome message, stopping at the first step that fails. openPageWithin repeats that until a
 * deadline. beepAnswered checks that the reply echoes the beep's tag, and plainHttp gathers raw
 * bytes until the socket closes or stays quiet.
 */
#include "support/page_client.h"

#include <chrono>
#include <cstddef>

#include "platform/socket.h"

namespace testsupport {

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool openPage(WsClient& client, int port, const std::string& fields) {
  std::string welcome;
  return client.connect(port) && client.handshake(kDefaultWaitMs, fields) &&
         client.receiveText(welcome) && has(welcome, "\"_act\":\"welcome\"");
}

bool openPageWithin(WsClient& client, int port, int timeoutMs, const std::string& fields) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Retried without a pause; each try opens a new connection on the same client.
  while (std::chrono::steady_clock::now() < deadline) {
    if (openPage(client, port, fields)) return true;
  }
  return false;
}

bool beepAnswered(WsClient& client) {
  std::string reply;
  return client.sendText(R"({"_act":"beep","_tflag":7})") && client.receiveText(reply) &&
         has(reply, "\"_tflag\":7");
}

std::string statusLine(const WsClient& client) {
  const std::string& response = client.handshakeResponse();
  // With no CRLF in the response, find gives npos and the whole response is returned.
  return response.substr(0, response.find("\r\n"));
}

std::string plainHttp(int port, const std::string& request) {
  WsClient client;
  if (!client.connect(port) || !client.sendRaw(request)) return "";
  std::string answer;
  char chunk[4096];
  // Stops when nothing arrives within kDefaultWaitMs, on close (0) or on error.
  while (platform::waitReadable(client.socket(), kDefaultWaitMs) == 1) {
    long n = platform::receiveSome(client.socket(), chunk, sizeof(chunk));
    if (n <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  return answer;
}

}  // namespace testsupport
