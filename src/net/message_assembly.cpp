/*
 * Reassembles one fragmented message at a time: add starts it on a text or binary frame and
 * extends it on continuations, keeping only text bytes; on FIN, finish swaps the text into the
 * caller's string.
 */
#include "net/message_assembly.h"

MessageAssembly::Step MessageAssembly::add(const WebSocketFrame& frame, std::size_t limit,
                                           std::string& message) {
  if (frame.opcode != kOpContinuation) {
    // A new data frame (checkClientFrame has refused one that would cut an
    // unfinished message short).
    isText_ = frame.opcode == kOpText;
    inProgress_ = !frame.fin;
    text_.clear();
    if (isText_) text_.assign(frame.payload.begin(), frame.payload.end());
    return frame.fin ? finish(message) : Step::kPending;
  }
  if (!inProgress_) return Step::kIgnored;
  if (isText_) {
    // With limit 100 and 90 bytes held, a 10-byte fragment passes and an 11-byte one returns
    // kTooBig.
    if (frame.payload.size() > limit - text_.size()) return Step::kTooBig;
    text_.append(frame.payload.begin(), frame.payload.end());
  }
  if (!frame.fin) return Step::kPending;
  inProgress_ = false;
  return finish(message);
}

MessageAssembly::Step MessageAssembly::finish(std::string& message) {
  if (!isText_) return Step::kIgnored;
  message.swap(text_);
  text_.clear();
  return Step::kTextMessage;
}
