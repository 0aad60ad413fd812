// Answers to HTTP requests that are no WebSocket upgrade: a person who opens
// the gateway's address sees that it runs, the demo page and the web client
// come from the gateway itself (a real origin, http://127.0.0.1:port, where a
// page opened from disk would be "null"), and a page's fetch() gets the CORS
// answers browsers need before they let a public page reach a local server.
#pragma once

#include <string>

#include "net/http_request.h"
#include "net/origin_policy.h"

// A request with an Upgrade field is judged as a WebSocket upgrade; any
// other is plain HTTP.
bool isUpgradeAttempt(const HttpRequest& request);

struct PlainHttpAnswer {
  int status = 404;
  std::string text;  // the whole answer, head and body
};

// GET or HEAD of "/": 200 with `statusJson`; of a built-in file (its exact
// path, "/demo/" for the demo's index.html): 200 with the file; of "/demo":
// 301 to "/demo/". OPTIONS: 204 (a preflight). Another method on one of
// those paths: 405; any other path: 404. The query is ignored. An Origin that
// `origins` admits gets CORS fields, any other none. Every answer ends the
// connection.
PlainHttpAnswer answerPlainHttp(const HttpRequest& request, const OriginPolicy& origins,
                                const std::string& statusJson);
