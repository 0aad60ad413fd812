// Request fields, picked out of the request text by a plain text search (the
// gateway has no JSON parser): the first `"key":` anywhere in the text.
#pragma once

#include <string>

struct RequestField {
  std::string text;     // the value text; empty when missing or unreadable
  bool quoted = false;  // the value was a JSON string
};

RequestField readRequestField(const std::string& request, const std::string& key);

// The value text alone.
std::string getRequestField(const std::string& request, const std::string& key);

// A field echoed where the reply has a number (`_tflag`, `addr`, `offset`,
// ...): a text that is a JSON number a double can hold is written bare, as it
// came (quoted or not), anything else as a JSON string, so the reply stays
// valid JSON for every parser. A missing value gives `""`.
std::string echoNumericSlot(const RequestField& field);

// The `_tflag` text for the envelope: empty (no `_tflag`) when the request
// has none, otherwise echoNumericSlot.
std::string echoTag(const RequestField& field);
