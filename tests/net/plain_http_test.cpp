// Plain HTTP answers: the status page, the built-in demo and client files,
// preflights, and CORS only for origins the policy admits.
#include "net/plain_http.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The body is 22 bytes long, hence the Content-Length: 22 expected below.
const char kStatus[] = R"({"service":"pellavox"})";

// Parses the head and returns only the response text. A head that fails to parse is reported, but
// its answer is still taken.
std::string answer(const std::string& head, const OriginPolicy& origins) {
  HttpRequest request;
  EXPECT_TRUE(parseHttpRequest(head, request)) << head;
  return answerPlainHttp(request, origins, kStatus).text;
}

// An admitted origin is echoed in Access-Control-Allow-Origin along with Vary: Origin, and the
// query on "/" does not change the answer. A preflight echoes the requested headers and allows
// private-network access for 600 s. HEAD gets the GET head without a body, other paths get 404,
// and other methods get 405 with Allow.
TEST(PlainHttpTest, StatusPreflightAndNotFound) {
  const OriginPolicy desk("https://desk.example.org");
  EXPECT_EQ(answer("GET /?probe=1 HTTP/1.1\r\nOrigin: https://desk.example.org\r\n\r\n", desk),
            "HTTP/1.1 200 OK\r\n"
            "Access-Control-Allow-Origin: https://desk.example.org\r\nVary: Origin\r\n"
            "Content-Type: application/json\r\nCache-Control: no-store\r\n"
            "Content-Length: 22\r\nConnection: close\r\n\r\n" +
                std::string(kStatus));
  // A refused origin still learns nothing it may read: no CORS fields.
  EXPECT_EQ(answer("GET / HTTP/1.1\r\nOrigin: https://evil.example\r\n\r\n", desk),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
            "Content-Length: 22\r\nConnection: close\r\n\r\n" +
                std::string(kStatus));
  EXPECT_EQ(answer("OPTIONS / HTTP/1.1\r\nOrigin: https://desk.example.org\r\n"
                   "Access-Control-Request-Method: GET\r\n"
                   "Access-Control-Request-Private-Network: true\r\n"
                   "Access-Control-Request-Headers: x-probe\r\n\r\n",
                   desk),
            "HTTP/1.1 204 No Content\r\n"
            "Access-Control-Allow-Origin: https://desk.example.org\r\nVary: Origin\r\n"
            "Access-Control-Allow-Methods: GET, HEAD, OPTIONS\r\n"
            "Access-Control-Allow-Headers: x-probe\r\n"
            "Access-Control-Allow-Private-Network: true\r\nAccess-Control-Max-Age: 600\r\n"
            "Connection: close\r\n\r\n");
  // A preflight from a refused origin gets a bare 204 with no CORS fields, so a browser will not
  // send the real request.
  EXPECT_EQ(answer("OPTIONS / HTTP/1.1\r\nOrigin: https://evil.example\r\n\r\n", desk),
            "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer("HEAD / HTTP/1.1\r\n\r\n", desk),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
            "Content-Length: 22\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer("GET /favicon.ico HTTP/1.1\r\n\r\n", desk),
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer("POST / HTTP/1.1\r\n\r\n", desk),
            "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD, OPTIONS\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n");
}

// A file of web/, as the build had it.
std::string sourceFile(const std::string& relative) {
  // PELLAVOX_SOURCE_DIR comes from the build. Binary mode keeps the bytes as stored, so line
  // endings compare exactly. A file that cannot be opened yields an empty string, which the check
  // below catches.
  std::ifstream in(std::string(PELLAVOX_SOURCE_DIR) + "/web/" + relative, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The body is everything after the first blank line, which ends the head.
std::string bodyOf(const std::string& text) { return text.substr(text.find("\r\n\r\n") + 4); }

// Only an exact target from the built-in set is served. The query is dropped before matching, but
// percent-encoding, dot segments, backslashes, case changes, doubled slashes, a trailing slash or
// parameter, and absolute-form targets all miss and give 404. HEAD returns the head with an empty
// body.
TEST(PlainHttpTest, TheDemoAndTheClientAreServedFromTheBuiltInCopiesOnly) {
  const OriginPolicy everyone("*");
  struct Case {
    const char* request;  // method and target
    int status;
    const char* type;  // Content-Type, for a 200
    const char* file;  // below web/, whose bytes the body holds; "" for none
  };
  const Case cases[] = {
      {"GET /demo/", 200, "text/html; charset=utf-8", "demo/index.html"},
      {"GET /demo/index.html", 200, "text/html; charset=utf-8", "demo/index.html"},
      {"GET /demo/?url=ws://127.0.0.1:9/", 200, "text/html; charset=utf-8", "demo/index.html"},
      {"GET /demo/demo.css", 200, "text/css; charset=utf-8", "demo/demo.css"},
      {"GET /demo/demo.js?v=2", 200, "text/javascript; charset=utf-8", "demo/demo.js"},
      {"GET /sdk/pellavox.global.js", 200, "text/javascript; charset=utf-8",
       "sdk/pellavox.global.js"},
      {"GET /sdk/pellavox.js", 200, "text/javascript; charset=utf-8", "sdk/pellavox.js"},
      {"GET /sdk/pellavox.d.ts", 200, "text/plain; charset=utf-8", "sdk/pellavox.d.ts"},
      {"HEAD /sdk/pellavox.js", 200, "text/javascript; charset=utf-8", ""},
      {"POST /demo/index.html", 405, "", ""},
      {"DELETE /sdk/pellavox.js", 405, "", ""},
      // No listings, nothing beside the built-in set, no decoding or folding.
      {"GET /sdk/", 404, "", ""},
      {"GET /sdk", 404, "", ""},
      {"GET /demo/missing.js", 404, "", ""},
      {"GET /index.html", 404, "", ""},
      {"GET /web/demo/index.html", 404, "", ""},
      {"GET /demo/../sdk/pellavox.js", 404, "", ""},
      {"GET /demo/%2e%2e/sdk/pellavox.js", 404, "", ""},
      {"GET /demo/%2E%2E%2Fsdk%2Fpellavox.js", 404, "", ""},
      {"GET /demo%2Findex.html", 404, "", ""},
      {"GET /demo/index%2ehtml", 404, "", ""},
      {"GET /demo\\index.html", 404, "", ""},
      {"GET /demo/..%5c..%5cserver.conf", 404, "", ""},
      {"GET /demo/%c0%ae%c0%ae/sdk/pellavox.js", 404, "", ""},
      {"GET //demo/index.html", 404, "", ""},
      {"GET /demo/./index.html", 404, "", ""},
      {"GET /DEMO/INDEX.HTML", 404, "", ""},
      {"GET /demo/index.html/", 404, "", ""},
      {"GET /demo/index.html;x", 404, "", ""},
      {"GET /demo/index.html%00", 404, "", ""},
      {"GET http://127.0.0.1/demo/index.html", 404, "", ""},
  };
  for (const Case& c : cases) {
    const std::string text = answer(std::string(c.request) + " HTTP/1.1\r\n\r\n", everyone);
    // Keeps the last field's CRLF, so every field can be searched for as "\r\nName: value\r\n".
    const std::string head = text.substr(0, text.find("\r\n\r\n") + 2);
    EXPECT_EQ(head.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << c.request << "\n"
                                                                               << head;
    if (c.status == 200) {
      EXPECT_NE(head.find("\r\nContent-Type: " + std::string(c.type) + "\r\n"), std::string::npos)
          << c.request << "\n"
          << head;
      EXPECT_NE(head.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos)
          << c.request;
    }
    if (c.status == 405) {
      EXPECT_NE(head.find("\r\nAllow: GET, HEAD, OPTIONS\r\n"), std::string::npos);
    }
    // For a 200 with a file, the body must equal the source bytes; in every other case it must be
    // empty.
    const std::string expected = *c.file ? sourceFile(c.file) : "";
    // A missing or empty source file would make the body comparison pass without testing anything,
    // so the case stops here.
    ASSERT_TRUE(expected.empty() == !*c.file) << c.file;  // the source is there to compare
    // EXPECT_TRUE instead of EXPECT_EQ keeps a mismatch from printing both whole files.
    EXPECT_TRUE(bodyOf(text) == expected) << c.request;   // not printed: whole files
  }
  // HEAD tells the length of what GET would send.
  EXPECT_NE(
      answer("HEAD /sdk/pellavox.js HTTP/1.1\r\n\r\n", everyone)
          .find("Content-Length: " + std::to_string(sourceFile("sdk/pellavox.js").size()) + "\r\n"),
      std::string::npos);
}

// "/demo" without its slash moves to "/demo/" with the query carried over. A query holding a
// control character is dropped from Location, so no raw byte enters the head. Other methods get
// 405.
TEST(PlainHttpTest, TheDemoFolderWithoutItsSlashIsRedirectedWithItsQuery) {
  const OriginPolicy everyone("*");
  const std::string moved = "HTTP/1.1 301 Moved Permanently\r\nLocation: /demo/";
  EXPECT_EQ(answer("GET /demo HTTP/1.1\r\n\r\n", everyone),
            moved + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer("GET /demo?url=ws://127.0.0.1:9/ HTTP/1.1\r\n\r\n", everyone),
            moved + "?url=ws://127.0.0.1:9/\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // A query with a control character cannot reach the head.
  EXPECT_EQ(answer("GET /demo?x=\x01 HTTP/1.1\r\n\r\n", everyone),
            moved + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer("PUT /demo HTTP/1.1\r\n\r\n", everyone).rfind("HTTP/1.1 405 ", 0), 0u);
}

// With a star policy the Origin is echoed back as given. One holding a control character gets no
// Access-Control field at all, so its bytes never reach the response head.
TEST(PlainHttpTest, AnOpenPolicyEchoesOnlyOriginsThatCannotBendTheAnswer) {
  const OriginPolicy everyone("*");
  EXPECT_NE(answer("GET / HTTP/1.1\r\nOrigin: http://a.example:8080\r\n\r\n", everyone)
                .find("Access-Control-Allow-Origin: http://a.example:8080\r\n"),
            std::string::npos);
  EXPECT_EQ(answer("GET / HTTP/1.1\r\nOrigin: http://a.example\x01x\r\n\r\n", everyone)
                .find("Access-Control"),
            std::string::npos);
}

}  // namespace
