// Text that came from a client, made fit for a log line: valid UTF-8 that
// can neither forge a line, nor drive the terminal that shows the log, nor
// be shown as other text than was received; it never carries the value of a
// `key` field nor card holder's data (log_mask.h), and a very long message
// is cut with a marker.
#pragma once

#include <cstddef>
#include <string>

// How many bytes of a client's (escaped) text one log line keeps.
constexpr std::size_t kMaxLoggedMessageBytes = 4096;

// "\n", "\r", "\t" and "\0" as those escapes, other bytes below 0x20 and 0x7F
// as "\xHH", a backslash doubled so that no escape can be forged. Every byte
// that is not part of a well-formed UTF-8 sequence (a stray continuation
// byte, C0, C1, F5..FF, an overlong form, a surrogate, a code point above
// U+10FFFF, a sequence cut short) is "\xHH" too, so the line is valid UTF-8.
// Characters that a viewer acts on rather than shows are "\uXXXX": the C1
// controls U+0080..U+009F (a UTF-8 terminal takes U+009B as the start of a
// command), the direction controls U+061C, U+200E, U+200F, U+202A..U+202E
// and U+2066..U+2069 (which reorder the rest of the line) and the separators
// U+2028 and U+2029 (which break it). Other characters are kept, so text in
// any script stays readable. Linear time.
std::string escapeForLog(const std::string& text);

// maskSecrets, then escapeForLog. A message longer than kMaxLoggedMessageBytes
// keeps at most that many bytes of the result, never half an escape or half a
// character, followed by " ... [cut, <length of message> bytes in all]".
std::string clientMessageForLog(const std::string& message);

// The same escape and cut without masking, for origins and header values.
std::string clientTextForLog(const std::string& text);
