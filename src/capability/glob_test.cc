#include "capability/glob.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

namespace tolvany::capability {
namespace {

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

void PrintTo(const GlobCase& row, std::ostream* os) {
  *os << '"' << row.pattern << "\" against \"" << row.text << '"';
}

class Glob : public ::testing::TestWithParam<GlobCase> {};

TEST_P(Glob, MatchesTheWholeTextAsPosixFnmatchWithoutEscapesDoes) {
  const GlobCase& row = GetParam();
  EXPECT_EQ(globMatches(row.pattern, row.text), row.matches);
  // The same answer as the C library's matcher with the same rules.
  EXPECT_EQ(::fnmatch(row.pattern, row.text, FNM_NOESCAPE) == 0, row.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Glob,
    ::testing::Values(
        // The opener's address patterns.
        GlobCase{"https://*", "https://example.com/a/b?c#d", true},
        GlobCase{"https://*", "https://", true}, GlobCase{"https://*", "https:/example.com", false},
        GlobCase{"https://*", "HTTPS://example.com", false},
        GlobCase{"https://*", " https://example.com", false},
        GlobCase{"mailto:*", "mailto:someone@example.com", true},
        GlobCase{"tel:*", "tel:+1-555-0100", true},
        // "*" crosses both separators and matches the empty run.
        GlobCase{"a*z", "a/b\\c/z", true}, GlobCase{"a*z", "az", true},
        GlobCase{"a*", "a\n/\\", true}, GlobCase{"*.js", ".js", true},
        GlobCase{"*a*b*c*", "xxaxxbxxcxx", true}, GlobCase{"*a*b*c*", "xxaxxcxxbxx", false},
        GlobCase{"a*b", "a/b/", false},
        // "?" is exactly one byte, a separator included.
        GlobCase{"a?c", "a/c", true}, GlobCase{"a?c", "ac", false}, GlobCase{"a?c", "abbc", false},
        // Classes.
        GlobCase{"[abc]x", "bx", true}, GlobCase{"[a-c]x", "dx", false},
        GlobCase{"[!a-c]x", "dx", true}, GlobCase{"[^a-c]x", "ax", false},
        GlobCase{"[]]", "]", true}, GlobCase{"[!]]", "]", false}, GlobCase{"[a-]", "-", true},
        GlobCase{"[z-a]", "m", false}, GlobCase{"[/]", "/", true},
        // A "[" that opens no complete class is itself.
        GlobCase{"[ab", "[ab", true}, GlobCase{"[ab", "a", false}, GlobCase{"[", "[", true},
        // No escapes: a backslash is an ordinary byte.
        GlobCase{"a\\*", "a\\bcd", true}, GlobCase{"a\\*", "a*", false},
        // Case matters; the whole text must match.
        GlobCase{"main", "main", true}, GlobCase{"main", "Main", false},
        GlobCase{"main", "main2", false}, GlobCase{"main", "", false}, GlobCase{"", "", true},
        GlobCase{"*", "", true}));

}  // namespace
}  // namespace tolvany::capability
