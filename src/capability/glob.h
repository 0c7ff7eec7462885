#pragma once

#include <string_view>

namespace tolvany::capability {

// Whether `pattern` matches the whole of `text`, byte for byte and case-sensitively. "*" matches
// any run of bytes (the empty run included) and crosses "/" and "\"; "?" matches one byte;
// "[...]" matches one byte of a class ("!" or "^" first negates it, "a-z" is a range, a "]"
// right after the opening or the negation is a member); a "[" that opens no complete class
// matches itself. Every other byte matches itself: there is no escape character. This is
// POSIX fnmatch without escapes, pathname or period rules, for single bytes. Pure; any thread.
bool globMatches(std::string_view pattern, std::string_view text);

}  // namespace tolvany::capability
