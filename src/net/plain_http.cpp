/*
 * Builds the whole HTTP/1.1 answer text for a request that is no upgrade. answerPlainHttp picks
 * the status from the method and path. resourceAt finds what a path names: the status JSON for "/"
 * or a built-in file. corsFields adds CORS fields when the Origin is admitted, and makeAnswer
 * joins the status line, fields, length and body.
 */
#include "net/plain_http.h"

#include "net/built_in_files.h"

namespace {

const char kDemoFolder[] = "/demo";
const char kDemoPage[] = "/demo/index.html";

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 405: return "Method Not Allowed";
    // Any status not listed, 404 among them, gets "Not Found".
    default: return "Not Found";
  }
}

// Echoed into a field of the answer only when it cannot bend the head.
bool isPlainFieldText(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  }
  // CR and LF fall below 0x20, so a value holding a line break is refused. An empty one is refused
  // too, which makes the caller simply clear an empty query.
  return !text.empty();
}

std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }

// "?..." of the target, or "".
std::string queryOf(const std::string& target) {
  std::string::size_type mark = target.find('?');
  return mark == std::string::npos ? "" : target.substr(mark);
}

std::string corsFields(const HttpRequest& request, const OriginPolicy& origins, bool preflight) {
  const std::string* origin = request.header("Origin");
  // A missing, repeated or unprintable Origin, or one the policy refuses, gets no CORS fields at
  // all, and the browser then keeps the answer from the page.
  if (origin == nullptr || request.headerCount("Origin") != 1 || !isPlainFieldText(*origin) ||
      !origins.allows(*origin)) {
    return "";
  }
  // The origin is echoed rather than "*", and Vary: Origin keeps a cache from giving one origin's
  // answer to another.
  std::string fields = "Access-Control-Allow-Origin: " + *origin + "\r\nVary: Origin\r\n";
  if (!preflight) return fields;
  fields += "Access-Control-Allow-Methods: GET, HEAD, OPTIONS\r\n";
  const std::string* asked = request.header("Access-Control-Request-Headers");
  if (asked != nullptr && isPlainFieldText(*asked)) {
    // The asked-for headers are echoed back, so any header a page requests is allowed.
    fields += "Access-Control-Allow-Headers: " + *asked + "\r\n";
  }
  // Browsers that still send the older private-network preflight wait for this.
  fields += "Access-Control-Allow-Private-Network: true\r\nAccess-Control-Max-Age: 600\r\n";
  return fields;
}

// What a path names: its body and the fields that describe it, or nothing.
struct Resource {
  bool found = false;
  std::string fields;
  std::string body;
};

Resource resourceAt(const std::string& target, const std::string& statusJson) {
  Resource resource;
  const std::string path = pathOf(target);
  if (path == "/") {
    resource.found = true;
    resource.fields = "Content-Type: application/json\r\nCache-Control: no-store\r\n";
    resource.body = statusJson;
    return resource;
  }
  // "/demo/" maps to the demo's index page. Any other path is looked up exactly as given, with the
  // query removed.
  const BuiltInFile* file = findBuiltInFile(path == "/demo/" ? kDemoPage : path);
  if (file == nullptr) return resource;
  resource.found = true;
  // Checked again at every load, so a page never outlives the gateway that served it.
  resource.fields = "Content-Type: " + builtInContentType(file->path) +
                    "\r\nCache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\n";
  resource.body.assign(reinterpret_cast<const char*>(file->data), file->size);
  return resource;
}

PlainHttpAnswer makeAnswer(const HttpRequest& request, int status, const std::string& fields,
                           const std::string& body) {
  PlainHttpAnswer answer;
  answer.status = status;
  answer.text = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n" + fields;
  // A 204 carries no Content-Length. Every other answer states the body's length, HEAD included,
  // although a HEAD answer leaves the body out below.
  if (status != 204) answer.text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  answer.text += "Connection: close\r\n\r\n";
  if (request.method != "HEAD") answer.text += body;
  return answer;
}

}  // namespace

bool isUpgradeAttempt(const HttpRequest& request) { return request.header("Upgrade") != nullptr; }

PlainHttpAnswer answerPlainHttp(const HttpRequest& request, const OriginPolicy& origins,
                                const std::string& statusJson) {
  if (request.method == "OPTIONS") {
    return makeAnswer(request, 204, corsFields(request, origins, true), "");
  }
  const std::string cors = corsFields(request, origins, false);
  const bool reading = request.method == "GET" || request.method == "HEAD";
  if (pathOf(request.target) == kDemoFolder) {
    // The page's relative links need the folder's slash. A query that could
    // bend the head is left behind.
    std::string query = queryOf(request.target);
    if (!isPlainFieldText(query)) query.clear();
    // "/demo?x=1" is redirected to "/demo/?x=1".
    return reading ? makeAnswer(request, 301, cors + "Location: /demo/" + query + "\r\n", "")
                   : makeAnswer(request, 405, cors + "Allow: GET, HEAD, OPTIONS\r\n", "");
  }
  Resource resource = resourceAt(request.target, statusJson);
  if (!resource.found) return makeAnswer(request, 404, cors, "");
  // A path that exists but is asked with another method gets 405, while an unknown path gets 404
  // whatever the method.
  if (!reading) return makeAnswer(request, 405, cors + "Allow: GET, HEAD, OPTIONS\r\n", "");
  return makeAnswer(request, 200, cors + resource.fields, resource.body);
}
