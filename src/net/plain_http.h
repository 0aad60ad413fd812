// Answers to HTTP requests that are no WebSocket upgrade: a person who opens
// the gateway's address sees that it runs, and a page's fetch() gets the
// CORS answers browsers need before they let a public page reach a local
// server.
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

// GET or HEAD of "/": 200 with `statusJson`; OPTIONS: 204 (a preflight);
// anything else: 404. An Origin that `origins` admits gets CORS fields,
// any other none. Every answer ends the connection.
PlainHttpAnswer answerPlainHttp(const HttpRequest& request, const OriginPolicy& origins,
                                const std::string& statusJson);
