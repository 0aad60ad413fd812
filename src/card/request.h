// A request as the actions see it: its action and tag are read once, when it
// arrives; any other field is looked up when an action asks for it, with
// getRequestField's rules (the first `"key":` anywhere in the text).
#pragma once

#include <string>

#include "card/request_fields.h"

class Request {
 public:
  // Keeps a reference: the text outlives the request (one dispatch).
  explicit Request(const std::string& text);
  Request(std::string&&) = delete;

  const std::string& action() const { return action_; }
  // The `_tflag` text for the envelope (echoTag): empty when there is none.
  const std::string& tag() const { return tag_; }

  // getRequestField(text, key).
  std::string field(const std::string& key) const { return getRequestField(text_, key); }
  // The field with whether it was quoted, for the numeric echoes.
  RequestField slot(const std::string& key) const { return readRequestField(text_, key); }

 private:
  const std::string& text_;
  const std::string action_;
  const std::string tag_;
};
