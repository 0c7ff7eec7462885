#pragma once

// The messages of the script bridge as the page's bridge script writes them: one JSON object
// {"key", "id", "cmd", "args"} per call. Decoded here, in one place, since they are outside
// input: any page shown in the window can send any text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvany::shell::detail {

struct BridgeMessage {
  std::string key;                  // the InvokeKey the page's bridge script holds
  std::optional<std::uint64_t> id;  // the page's number for the call; none: no answer wanted
  std::string command;              // "plugin:<family>|<command>", or an application command
  std::string arguments;            // JSON text; "null" when the call carries none
};

// Arguments nested deeper than this are refused: the host never needs them, and every level
// costs stack when they are written out again.
inline constexpr int kMaxArgumentDepth = 32;

// The message in `payload`; none unless it is a JSON object whose "key" and "cmd" are strings,
// whose "id", if present, is a whole number from 0 to 2^53, and whose "args" nest no deeper
// than kMaxArgumentDepth. Pure; never throws for bad input.
std::optional<BridgeMessage> parseBridgeMessage(std::string_view payload);

// A command's family and its name within the family: "plugin:opener|open_url" gives "opener"
// and "open_url". A command of no family (not "plugin:<family>|<command>" with both parts
// non-empty) is the application's own: no family, the whole text as its name.
struct CommandName {
  std::optional<std::string_view> family;
  std::string_view command;
};
CommandName splitCommand(std::string_view text);

}  // namespace tolvany::shell::detail
