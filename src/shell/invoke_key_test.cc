/*
 * Checks z85Encode against fixed vectors, including lengths that are not multiples of four, and
 * checks that drawn keys have the expected length and alphabet and differ between draws.
 */
#include "shell/invoke_key.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace tolvany::shell {
namespace {

struct Z85Case {
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> text;
};

// Makes a failing row print its length and its bytes in hex, then sets the stream back to decimal
// so later output is unaffected.
void PrintTo(const Z85Case& row, std::ostream* os) {
  *os << row.bytes.size() << " bytes";
  for (std::uint8_t byte : row.bytes) *os << ' ' << std::hex << std::uppercase << int{byte};
  *os << std::dec;
}

class Z85 : public ::testing::TestWithParam<Z85Case> {};

// Optionals compare equal when both are empty, so the rows expecting nullopt check that partial
// groups are rejected.
TEST_P(Z85, EncodesGroupsOfFourBytes) { EXPECT_EQ(z85Encode(GetParam().bytes), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Vectors, Z85,
    ::testing::Values(
        // The worked example of the Z85 standard (ZeroMQ RFC 32).
        Z85Case{{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
        Z85Case{std::vector<std::uint8_t>(16, 0x00), "00000000000000000000"},
        Z85Case{std::vector<std::uint8_t>(16, 0xFF), "%nSc0%nSc0%nSc0%nSc0"}, Z85Case{{}, ""},
        Z85Case{{1, 2, 3}, std::nullopt}, Z85Case{{1, 2, 3, 4, 5}, std::nullopt}));

TEST(InvokeKey, IsTwentyZ85CharactersAndDiffersEachTime) {
  // The test keeps its own copy of the alphabet rather than reading the encoder's table.
  const std::string alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> keys;
  for (int i = 0; i < 8; ++i) {
    std::string key = drawInvokeKey();
    ASSERT_EQ(key.size(), 20u);
    EXPECT_EQ(key.find_first_not_of(alphabet), std::string::npos) << key;
    keys.insert(key);
  }
  // A set drops repeats, so any duplicate key among the eight draws shows up as a smaller size.
  EXPECT_EQ(keys.size(), 8u);
}

}  // namespace
}  // namespace tolvany::shell
