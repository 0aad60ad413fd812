// Text that came from a client, made fit for a log line: it can neither
// forge a line nor drive the terminal that shows the log, it never carries
// the value of a `key` field nor card holder's data (log_mask.h), and a very
// long message is cut with a marker.
#pragma once

#include <cstddef>
#include <string>

// How many bytes of a client's (escaped) text one log line keeps.
constexpr std::size_t kMaxLoggedMessageBytes = 4096;

// "\n", "\r", "\t" and "\0" as those escapes, other bytes below 0x20 and 0x7F
// as "\xHH", a backslash doubled so that no escape can be forged. The C1
// controls written in UTF-8 (U+0080..U+009F, bytes C2 80..C2 9F) become
// "\u00HH": a UTF-8 terminal takes U+009B as the start of a command. Every
// other byte is kept, so UTF-8 text stays readable; a stray byte >= 0x80 is
// no control to a UTF-8 reader and is kept too.
std::string escapeForLog(const std::string& text);

// maskSecrets, then escapeForLog. A message longer than kMaxLoggedMessageBytes
// keeps at most that many bytes of the result, never half an escape or half a
// character, followed by " ... [cut, <length of message> bytes in all]".
std::string clientMessageForLog(const std::string& message);

// The same escape and cut without masking, for origins and header values.
std::string clientTextForLog(const std::string& text);
