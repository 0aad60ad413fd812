// An HTTP request and the allowed_origins setting it is judged by: the
// first input line is the setting, the rest the request as a client sends
// it, cut after its blank line as the server cuts it. An upgrade gets its
// verdict, any other request the plain HTTP answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "log/logger.h"
#include "net/built_in_files.h"
#include "net/handshake.h"
#include "net/host_policy.h"
#include "net/http_request.h"
#include "net/origin_policy.h"
#include "net/plain_http.h"

namespace {

using fuzz::check;

bool endsWithBlankLine(const std::string& text) {
  return text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0;
}

bool isStatus(int status) {
  return status == 101 || status == 400 || status == 403 || status == 426;
}

bool isBuiltInBody(const std::string& body) {
  for (std::size_t i = 0; i < kBuiltInFileCount; ++i) {
    const BuiltInFile& file = kBuiltInFiles[i];
    if (body.size() == file.size &&
        body.compare(0, file.size, reinterpret_cast<const char*>(file.data), file.size) == 0)
      return true;
  }
  return false;
}

// The answer's head is ours: printable lines ending in CRLF, up to the one
// blank line, whatever the request held; CORS only for an admitted origin;
// a body is the status or a built-in file, nothing else.
void checkPlainAnswer(const HttpRequest& request, const OriginPolicy& origins) {
  static const std::string kStatusJson = "{\"service\":\"fuzz\"}";
  const PlainHttpAnswer answer = answerPlainHttp(request, origins, kStatusJson);
  check(answer.status == 200 || answer.status == 204 || answer.status == 301 ||
        answer.status == 404 || answer.status == 405);
  check(answer.text.compare(0, 13, "HTTP/1.1 " + std::to_string(answer.status) + " ") == 0);
  const std::size_t headEnd = answer.text.find("\r\n\r\n");
  check(headEnd != std::string::npos);
  for (std::size_t i = 0; i < headEnd + 4; ++i) {
    const unsigned char c = static_cast<unsigned char>(answer.text[i]);
    if (c == '\r') {
      check(answer.text[i + 1] == '\n');
    } else if (c == '\n') {
      check(i > 0 && answer.text[i - 1] == '\r');
    } else {
      check(c >= 0x20 && c <= 0x7E);
    }
  }
  const std::string body = answer.text.substr(headEnd + 4);
  check(body.empty() || body == kStatusJson || isBuiltInBody(body));
  if (answer.text.find("Access-Control-Allow-Origin: ") != std::string::npos) {
    const std::string* origin = request.header("Origin");
    check(origin != nullptr && origins.allows(*origin));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string setting = input.substr(0, newline);
  std::string head = newline == std::string::npos ? std::string() : input.substr(newline + 1);
  const std::size_t blank = head.find("\r\n\r\n");
  if (blank == std::string::npos) {
    head += "\r\n\r\n";
  } else {
    head.resize(blank + 4);
  }

  const OriginPolicy origins(setting);
  // Host values are read from untrusted text too.
  const HostPolicy hosts(setting, "fuzz-host");

  HttpRequest request;
  if (!parseHttpRequest(head, request)) return 0;  // 400
  hosts.admits(request);
  const std::string* origin = request.header("Origin");
  if (origin != nullptr) origins.allows(*origin);
  if (!isUpgradeAttempt(request)) {
    checkPlainAnswer(request, origins);
    return 0;
  }

  const UpgradeDecision local = decideUpgrade(request, origins, true);
  const UpgradeDecision remote = decideUpgrade(request, origins, false);
  for (const UpgradeDecision* decision : {&local, &remote}) {
    check(isStatus(decision->status));
    if (decision->status == 101) {
      check(!decision->key.empty());
      check(decision->key.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
            std::string::npos);
      const std::string accept = computeAcceptKey(decision->key);
      check(accept.size() == 28);  // Base64 of a SHA-1 digest
      check(endsWithBlankLine(buildHandshakeResponse(accept)));
    } else {
      check(endsWithBlankLine(buildRefusalResponse(decision->status)));
    }
  }
  // Only the policy, and only for a request without Origin, tells a local
  // peer from a remote one; a local peer is never refused what a remote one gets.
  if (remote.status == 101) check(local.status == 101);
  if (local.status != remote.status) {
    check(origin == nullptr && local.status == 101 && remote.status == 403);
  }
  if (origins.allowsEveryOrigin()) check(local.status != 403 && remote.status != 403);
  return 0;
}
