// JSON read as text, not parsed: where a value ends, for masking members of
// a message that may be broken or hostile. Every function returns a position
// in `text` and never reads past its end; each byte is looked at once per
// call, so masking stays linear.
#pragma once

#include <cstddef>
#include <string>

// The first position from `at` that is not JSON white space.
std::size_t skipJsonSpace(const std::string& text, std::size_t at);

// One past the closing quote of the string opening at `at`; the end of the
// text when it never closes.
std::size_t jsonStringEnd(const std::string& text, std::size_t at);

// One past the value starting at `at`: a string or an object or array (with
// the strings inside skipped) to its closing quote or bracket, anything else
// bare to the next `,`, `}` or `]` without the blanks before it. A value that
// never closes runs to the end of the text.
std::size_t jsonValueEnd(const std::string& text, std::size_t at);
