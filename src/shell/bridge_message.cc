/*
 * Decodes a bridge payload into a BridgeMessage and splits command text into a family and a name.
 * The JSON parse runs with a callback that refuses nesting past kMaxArgumentDepth, and the
 * arguments are written back to text only after that check.
 */
#include "shell/bridge_message.h"

#include <nlohmann/json.hpp>

namespace tolvany::shell::detail {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
// The largest whole number a page's script counts to exactly.
constexpr std::uint64_t kMaxId = std::uint64_t{1} << 53;

}  // namespace

std::optional<BridgeMessage> parseBridgeMessage(std::string_view payload) {
  // The message object opens at depth 0, its arguments at depth 1.
  bool tooDeep = false;
  // With kMaxArgumentDepth at 32, arguments of 32 nested arrays reach depth 32 and pass. A 33rd
  // array opens at depth 33 and refuses the whole message.
  auto limitDepth = [&tooDeep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    if ((event == nlohmann::json::parse_event_t::object_start ||
         event == nlohmann::json::parse_event_t::array_start) &&
        depth > kMaxArgumentDepth) {
      tooDeep = true;
      return false;  // the deeper values are dropped rather than built
    }
    return true;
  };
  nlohmann::json message = nlohmann::json::parse(payload, limitDepth, /*allow_exceptions=*/false);
  if (tooDeep || !message.is_object()) return std::nullopt;

  auto key = message.find("key");
  auto command = message.find("cmd");
  if (key == message.end() || !key->is_string() || command == message.end() ||
      !command->is_string()) {
    return std::nullopt;
  }
  BridgeMessage parsed;
  parsed.key = key->get<std::string>();
  parsed.command = command->get<std::string>();
  if (auto id = message.find("id"); id != message.end()) {
    // A negative or fractional id does not parse as unsigned and is refused, as is any id above
    // 2^53.
    if (!id->is_number_unsigned() || id->get<std::uint64_t>() > kMaxId) return std::nullopt;
    parsed.id = id->get<std::uint64_t>();
  }
  auto arguments = message.find("args");
  // dump() writes compact JSON, so the spacing of the arguments text can differ from what the page
  // sent.
  parsed.arguments = arguments == message.end() ? "null" : arguments->dump();
  return parsed;
}

CommandName splitCommand(std::string_view text) {
  if (text.starts_with(kPluginPrefix)) {
    std::string_view rest = text.substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    // bar > 0 keeps the family non-empty and bar + 1 < size keeps the command non-empty; the
    // returned views point into `text`.
    if (bar != std::string_view::npos && bar > 0 && bar + 1 < rest.size()) {
      return {rest.substr(0, bar), rest.substr(bar + 1)};
    }
  }
  return {std::nullopt, text};
}

}  // namespace tolvany::shell::detail
