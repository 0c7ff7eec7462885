/*
 * Tests the bridge payload decoder and the command splitter against tables of accepted and refused
 * inputs. The message rows cover the bounds and types of the id, a missing or non-text key or
 * command, trailing text, and argument depth at, just past and far past kMaxArgumentDepth. The
 * command rows cover the prefix, the first bar and empty parts.
 */
#include "shell/bridge_message.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_names.h"

namespace tolvany::shell::detail {
namespace {

struct MessageCase {
  const char* description;
  std::string payload;
  std::optional<BridgeMessage> expected;
};

void PrintTo(const MessageCase& row, std::ostream* os) { *os << row.description; }

class BridgeMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(BridgeMessages, DecodeOnlyWellFormedCalls) {
  const MessageCase& row = GetParam();
  const auto parsed = parseBridgeMessage(row.payload);
  // Stops the row on a mismatch, so the field checks below never read an empty optional; the
  // fields are compared one at a time.
  ASSERT_EQ(parsed.has_value(), row.expected.has_value());
  if (!parsed) return;
  EXPECT_EQ(parsed->key, row.expected->key);
  EXPECT_EQ(parsed->id, row.expected->id);
  EXPECT_EQ(parsed->command, row.expected->command);
  EXPECT_EQ(parsed->arguments, row.expected->arguments);
}

// Uses `depth` nested arrays as the arguments: depth 2 gives [[]].
std::string nested(int depth) {
  return R"({"key":"k","cmd":"c","args":)" + std::string(depth, '[') + std::string(depth, ']') +
         "}";
}

// The hundred-thousand-deep row checks that deep nesting is refused without exhausting the stack.
// The largest-id row shows that 2^53 itself is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeMessages,
    ::testing::Values(
        MessageCase{
            "a full call",
            R"({"key":"k","id":7,"cmd":"plugin:opener|open_url","args":{"url":"https://a.example/"}})",
            BridgeMessage{"k", 7, "plugin:opener|open_url", R"({"url":"https://a.example/"})"}},
        MessageCase{"no id and no arguments", R"({"key":"k","cmd":"c"})",
                    BridgeMessage{"k", std::nullopt, "c", "null"}},
        MessageCase{"the largest id", R"({"key":"k","id":9007199254740992,"cmd":"c"})",
                    BridgeMessage{"k", 9007199254740992u, "c", "null"}},
        MessageCase{"an id past 2^53", R"({"key":"k","id":9007199254740993,"cmd":"c"})",
                    std::nullopt},
        MessageCase{"a negative id", R"({"key":"k","id":-1,"cmd":"c"})", std::nullopt},
        MessageCase{"a fractional id", R"({"key":"k","id":1.5,"cmd":"c"})", std::nullopt},
        MessageCase{"an id as text", R"({"key":"k","id":"1","cmd":"c"})", std::nullopt},
        MessageCase{"no key", R"({"cmd":"c"})", std::nullopt},
        MessageCase{"a key that is a number", R"({"key":1,"cmd":"c"})", std::nullopt},
        MessageCase{"no command", R"({"key":"k"})", std::nullopt},
        MessageCase{"not JSON", "plugin:opener|open_url", std::nullopt},
        MessageCase{"JSON that is not an object", R"(["k","c"])", std::nullopt},
        MessageCase{"text after the object", R"({"key":"k","cmd":"c"} x)", std::nullopt},
        MessageCase{"arguments as deep as allowed", nested(kMaxArgumentDepth),
                    BridgeMessage{
                        "k", std::nullopt, "c",
                        std::string(kMaxArgumentDepth, '[') + std::string(kMaxArgumentDepth, ']')}},
        MessageCase{"arguments one level deeper", nested(kMaxArgumentDepth + 1), std::nullopt},
        MessageCase{"arguments nested a hundred thousand deep", nested(100'000), std::nullopt}),
    testing::NameByDescription());

struct CommandCase {
  const char* description;
  std::string_view text;
  std::optional<std::string_view> family;
  std::string_view command;
};

void PrintTo(const CommandCase& row, std::ostream* os) { *os << row.description; }

class CommandNames : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandNames, SplitIntoFamilyAndCommand) {
  const CommandCase& row = GetParam();
  const CommandName name = splitCommand(row.text);
  EXPECT_EQ(name.family, row.family);
  EXPECT_EQ(name.command, row.command);
}

// The prefix match is case-sensitive, and text that fails any rule comes back whole as an
// application command.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandNames,
    ::testing::Values(
        CommandCase{"a family command", "plugin:opener|open_url", "opener", "open_url"},
        CommandCase{"only the first bar separates", "plugin:a|b|c", "a", "b|c"},
        CommandCase{"an application command", "greet", std::nullopt, "greet"},
        CommandCase{"no bar", "plugin:opener", std::nullopt, "plugin:opener"},
        CommandCase{"an empty family", "plugin:|open_url", std::nullopt, "plugin:|open_url"},
        CommandCase{"an empty command", "plugin:opener|", std::nullopt, "plugin:opener|"},
        CommandCase{"the prefix in another case", "Plugin:opener|open_url", std::nullopt,
                    "Plugin:opener|open_url"}),
    testing::NameByDescription());

}  // namespace
}  // namespace tolvany::shell::detail
