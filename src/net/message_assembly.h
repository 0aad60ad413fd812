// Reassembly of fragmented data messages (RFC 6455 section 5.4).
#pragma once

#include <cstddef>
#include <string>

#include "net/frame.h"

// Collects a message sent in fragments: a text or binary frame with FIN 0
// starts it, continuation frames extend it, the one with FIN 1 ends it.
// Only text is kept; binary messages are skipped whole. Control frames may
// arrive between fragments and are not given to it. The server gives it
// only frames that passed checkClientFrame (net/frame_rules.h): a new data
// frame while a message is in progress, or a continuation with none, fails
// the connection before it gets here.
class MessageAssembly {
 public:
  enum class Step {
    kPending,      // more fragments to come
    kTextMessage,  // `message` holds a whole text message
    kIgnored,      // binary, or a continuation with nothing to continue
    kTooBig,       // the text so far would pass `limit` bytes
  };

  // `frame` is a text, binary or continuation frame.
  Step add(const WebSocketFrame& frame, std::size_t limit, std::string& message);
  // Whether a message has begun and not yet ended.
  bool inProgress() const { return inProgress_; }
  // The bytes of the message so far.
  std::size_t bytesHeld() const { return text_.capacity(); }

 private:
  Step finish(std::string& message);

  bool inProgress_ = false;
  bool isText_ = false;
  std::string text_;
};
