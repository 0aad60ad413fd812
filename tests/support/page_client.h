// What the process tests do as a page or a program would: open a connection
// up to the welcome, ask for a beep, send one plain HTTP request.
#pragma once

#include <string>

#include "support/ws_client.h"

namespace testsupport {

bool has(const std::string& text, const std::string& part);

// Opens a page's connection with `fields` in the request (each line ending
// in CRLF, such as "Origin: https://a.example\r\n"); true once the welcome
// has arrived.
bool openPage(WsClient& client, int port, const std::string& fields = "");
// The same, tried again until it succeeds or `timeoutMs` has passed: for a
// place that is being freed.
bool openPageWithin(WsClient& client, int port, int timeoutMs, const std::string& fields = "");

// Sends a beep tagged 7; true once its reply has come back.
bool beepAnswered(WsClient& client);

// The status line of the gateway's answer to the client's handshake.
std::string statusLine(const WsClient& client);

// The whole answer to one plain HTTP request, until the gateway closes.
std::string plainHttp(int port, const std::string& request);

}  // namespace testsupport
