#pragma once

// The link opener: the host's one plug-in. Its page script hands qualifying link clicks to the
// host; its operation opens an address in the system's default handler when the grant's scope
// admits it.

#include <string>
#include <string_view>

#include "shell/window_shell.h"

namespace tolvany::opener {

inline constexpr std::string_view kPluginName = "opener";

class LinkOpener final : public shell::Plugin {
 public:
  std::string_view name() const override { return kPluginName; }

  // The click rules, run in the top-level document of every page.
  std::string pageScript() const override;

  // "open_url" with {"url": text}: refused with a text naming the address unless the scope
  // admits it, else opened through Services::openAddress on a worker, which settles the page's
  // request. Every other operation is refused as unknown. Main thread.
  void handle(const shell::Invocation& invocation, shell::Services& services) override;
};

}  // namespace tolvany::opener
