// Fuzzes the decoding of bridge messages, the text any page can send the host: no input
// crashes or exhausts the stack, a decoded message's arguments are JSON again, and the access
// check that follows grants a local page of window "main" only commands of the grant table,
// and a page of another origin nothing at all.

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "capability/capability_grants.h"
#include "shell/bridge_message.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvany;
  static const capability::CapabilityGrants grants = capability::mainWindowCapability();
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  const auto message = shell::detail::parseBridgeMessage(payload);
  if (!message) return 0;
  check(nlohmann::json::accept(message->arguments));

  const shell::detail::CommandName name = shell::detail::splitCommand(message->command);
  const auto local = capability::checkAccess(
      grants, {name.family, name.command, "main", "main", capability::RequestOrigin::localPage()});
  if (std::holds_alternative<capability::Granted>(local) && name.family) {
    check(grants.allowed.contains(capability::qualifiedName(*name.family, name.command)));
  }
  const auto remote = capability::checkAccess(
      grants, {name.family, name.command, "main", "main",
               capability::RequestOrigin::remotePage("https://example.com")});
  check(std::holds_alternative<capability::Refused>(remote));
  return 0;
}
