/*
 * Reads the action and the echoed tag once, when constructed.
 */
#include "card/request.h"

Request::Request(const std::string& text)
    : text_(text),
      action_(getRequestField(text, "_act")),
      tag_(echoTag(readRequestField(text, "_tflag"))) {}
