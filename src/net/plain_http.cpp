#include "net/plain_http.h"

namespace {

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    default: return "Not Found";
  }
}

// Echoed into a field of the answer only when it cannot bend the head.
bool isPlainFieldText(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  }
  return !text.empty();
}

std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }

std::string corsFields(const HttpRequest& request, const OriginPolicy& origins, bool preflight) {
  const std::string* origin = request.header("Origin");
  if (origin == nullptr || request.headerCount("Origin") != 1 || !isPlainFieldText(*origin) ||
      !origins.allows(*origin)) {
    return "";
  }
  std::string fields = "Access-Control-Allow-Origin: " + *origin + "\r\nVary: Origin\r\n";
  if (!preflight) return fields;
  fields += "Access-Control-Allow-Methods: GET, HEAD, OPTIONS\r\n";
  const std::string* asked = request.header("Access-Control-Request-Headers");
  if (asked != nullptr && isPlainFieldText(*asked)) {
    fields += "Access-Control-Allow-Headers: " + *asked + "\r\n";
  }
  // Browsers that still send the older private-network preflight wait for this.
  fields += "Access-Control-Allow-Private-Network: true\r\nAccess-Control-Max-Age: 600\r\n";
  return fields;
}

}  // namespace

bool isUpgradeAttempt(const HttpRequest& request) { return request.header("Upgrade") != nullptr; }

PlainHttpAnswer answerPlainHttp(const HttpRequest& request, const OriginPolicy& origins,
                                const std::string& statusJson) {
  PlainHttpAnswer answer;
  bool statusPage = (request.method == "GET" || request.method == "HEAD") &&
                    pathOf(request.target) == "/";
  bool preflight = request.method == "OPTIONS";
  answer.status = statusPage ? 200 : preflight ? 204 : 404;

  std::string body = statusPage ? statusJson : "";
  answer.text = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonPhrase(answer.status) +
                "\r\n" + corsFields(request, origins, preflight);
  if (statusPage) answer.text += "Content-Type: application/json\r\nCache-Control: no-store\r\n";
  if (answer.status != 204) answer.text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  answer.text += "Connection: close\r\n\r\n";
  if (request.method != "HEAD") answer.text += body;
  return answer;
}
