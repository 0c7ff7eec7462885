/*
 * Table-driven tests of parseSemanticVersion. One parameterised suite checks that each accepted
 * string gives exactly its expected parts, compared through the struct's defaulted equality. The
 * other checks that each rejected string gives no value. The rows cover the edges of the grammar:
 * leading zeros, empty identifiers, separators in odd places, stray characters and the 64-bit
 * limit.
 */
#include "app/semver.h"

#include <gtest/gtest.h>

namespace tolvany::app {
namespace {

struct ValidRow {
  std::string text;
  SemanticVersion version;
};

// Prints only the input text, so a failing row is named by the string that was parsed.
void PrintTo(const ValidRow& row, std::ostream* os) { *os << ::testing::PrintToString(row.text); }

class ParseSemanticVersionValid : public ::testing::TestWithParam<ValidRow> {};

TEST_P(ParseSemanticVersionValid, GivesItsParts) {
  EXPECT_EQ(parseSemanticVersion(GetParam().text), GetParam().version);
}

// "0a.00a" and "0001" pass because leading zeros are refused only in digits-only pre-release
// identifiers. The first "-" starts the pre-release, so "----RC" keeps three dashes.
// 18446744073709551615 is the largest 64-bit value.
INSTANTIATE_TEST_SUITE_P(
    Versions, ParseSemanticVersionValid,
    ::testing::Values(ValidRow{"0.1.5", {0, 1, 5, "", ""}}, ValidRow{"0.0.0", {0, 0, 0, "", ""}},
                      ValidRow{"10.20.30", {10, 20, 30, "", ""}},
                      ValidRow{"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
                      ValidRow{"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
                      ValidRow{"1.0.0-x.7.z.92", {1, 0, 0, "x.7.z.92", ""}},
                      ValidRow{"1.0.0-0a.00a", {1, 0, 0, "0a.00a", ""}},
                      ValidRow{"1.0.0+0001.sha-5114f85", {1, 0, 0, "", "0001.sha-5114f85"}},
                      ValidRow{"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
                      ValidRow{"1.0.0-alpha-a.b-c+build.1-aef",
                               {1, 0, 0, "alpha-a.b-c", "build.1-aef"}},
                      ValidRow{"1.2.3----RC-SNAPSHOT.12.9.1--.12+788",
                               {1, 2, 3, "---RC-SNAPSHOT.12.9.1--.12", "788"}},
                      ValidRow{"18446744073709551615.0.0", {18446744073709551615u, 0, 0, "", ""}}));

class ParseSemanticVersionInvalid : public ::testing::TestWithParam<std::string> {};

TEST_P(ParseSemanticVersionInvalid, GivesNone) {
  EXPECT_EQ(parseSemanticVersion(GetParam()), std::nullopt);
}

// "18446744073709551616" overflows by one. "1.2.3+b+c" fails because "+" is no identifier
// character. "1.2.3-+b" leaves an empty pre-release. The explicit size keeps the trailing NUL in
// the last row.
INSTANTIATE_TEST_SUITE_P(Versions, ParseSemanticVersionInvalid,
                         ::testing::Values("", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03",
                                           "v1.2.3", " 1.2.3", "1.2.3 ", "1.2.3\n", "1..3", ".1.2",
                                           "1.2.", "-1.2.3", "1.2.3-", "1.2.3+", "1.2.3-+b",
                                           "1.2.3-01", "1.2.3-a..b", "1.2.3-a.", "1.2.3+a..b",
                                           "1.2.3+b+c", "1.2.3-a_b", "1.2.3+\xC3\xA9", "1.2-3.4",
                                           "a.b.c", "1.2.3x", "18446744073709551616.0.0",
                                           std::string("1.2.3\0", 6)));

}  // namespace
}  // namespace tolvany::app
