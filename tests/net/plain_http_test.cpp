// Plain HTTP answers: the status page, preflights, and CORS only for
// origins the policy admits.
#include "net/plain_http.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kStatus[] = R"({"service":"pellavox"})";

std::string answer(const std::string& head, const OriginPolicy& origins) {
  HttpRequest request;
  EXPECT_TRUE(parseHttpRequest(head, request)) << head;
  return answerPlainHttp(request, origins, kStatus).text;
}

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
  EXPECT_EQ(answer("OPTIONS / HTTP/1.1\r\nOrigin: https://evil.example\r\n\r\n", desk),
            "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer("HEAD / HTTP/1.1\r\n\r\n", desk),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
            "Content-Length: 22\r\nConnection: close\r\n\r\n");
  for (const char* head : {"GET /favicon.ico HTTP/1.1\r\n\r\n", "POST / HTTP/1.1\r\n\r\n"}) {
    EXPECT_EQ(answer(head, desk), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }
}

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
