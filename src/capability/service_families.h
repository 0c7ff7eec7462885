#pragma once

#include <span>
#include <string_view>

namespace tolvany::capability {

// A service family of the window shell and the commands of it that the main window is granted.
struct ServiceFamily {
  std::string_view name;     // as requests name it: "plugin:<name>|<command>"
  std::string_view service;  // the service, as error texts name it
  std::span<const std::string_view> granted;
};

// The nine built-in families and the link opener's, in one table: 94 granted commands.
std::span<const ServiceFamily> serviceFamilies();

// The family called `name`; none when there is no such family.
const ServiceFamily* findFamily(std::string_view name);

// The link opener's family and its one command that opens an address.
inline constexpr std::string_view kOpenerFamily = "opener";
inline constexpr std::string_view kOpenUrlCommand = "open_url";

}  // namespace tolvany::capability
