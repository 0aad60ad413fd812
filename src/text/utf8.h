// Well-formed UTF-8 (RFC 3629), the one rule for every reader of a client's
// text: replies replace what breaks it, log lines escape it.
#pragma once

#include <cstddef>
#include <string>

// Length (1 to 4) of the well-formed sequence that starts at text[at], or 0
// when none does: a byte that cannot lead, an overlong form, a surrogate, a
// code point above U+10FFFF, or a sequence cut short. On 0, `broken` is the
// length of the piece a reader replaces as one: the lead and the
// continuation bytes that fitted.
std::size_t utf8SequenceLength(const std::string& text, std::size_t at, std::size_t& broken);

// The code point of the well-formed sequence of `length` bytes at text[at].
char32_t utf8CodePoint(const std::string& text, std::size_t at, std::size_t length);
