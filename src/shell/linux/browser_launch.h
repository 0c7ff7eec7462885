#pragma once

// How the Linux backend finds and starts the browser that shows the window: the pure parts,
// kept apart so that tests can reach them.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/application_definition.h"
#include "shell/window_shell.h"

namespace tolvany::shell::linux_backend::detail {

// Reads one environment variable; none when it is not set.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;
Environment processEnvironment();

// Whether `path` names a regular file that this process may execute.
using ExecutableTest = std::function<bool(const std::string& path)>;
bool isExecutableFile(const std::string& path);

// The browser executable: the path in TOLVANY_BROWSER when that is set (and nothing else then),
// else the first of chromium, chromium-browser, google-chrome-stable, google-chrome found on
// PATH. None when no browser is found.
std::optional<std::string> locateBrowser(const Environment& environment,
                                         const ExecutableTest& isExecutable = isExecutableFile);

// The profile folder: $XDG_DATA_HOME (when absolute) or ~/.local/share, joined with the
// application identifier. None when no home folder is known.
std::optional<std::string> profileFolder(const Environment& environment,
                                         std::string_view applicationIdentifier);

// Creates `path` and any missing parents; folders it creates are private to the user.
std::optional<Error> ensureFolder(const std::string& path);

// Opens a new, empty log file for the browser's own output at `path` (close-on-exec, private to
// the user), replacing the previous one: each start keeps only its own lines. A browser that
// still writes to the previous file keeps writing there. -1 when it cannot be opened.
int replaceLogFile(const std::string& path);

struct BrowserLaunch {
  std::string browser;
  std::string argumentLine;  // the definition's browser arguments, passed on unchanged
  std::string profileFolder;
  std::string pageOrigin;  // scheme and host, no port
  app::LogicalSize innerSize;
  bool runningAsRoot = false;
  std::vector<std::string> extraSwitches{};  // tests only (e.g. --headless)
};

// The browser's argument vector: the definition's switches unchanged plus only those that the
// backend's mechanism needs (the pipe, the profile, the app window and its size, first-run
// suppression, a browser that outlives its window until the host ends it, and --no-sandbox as
// root, where the browser refuses to start otherwise).
//
// The window opens on windowOpeningAddress, so that the browser starts the page's renderer with
// the window. That first load begins before the host can intercept anything; it fails inside the
// browser, and the host replaces it with the real navigation once interception is in place.
std::vector<std::string> browserCommandLine(const BrowserLaunch& launch);

// The address the app window opens on: the page origin's host at port 0. It is of the page's
// site, so the browser starts the renderer the page will use; and the browser never connects
// there (it refuses the port, and nothing can listen on it), so no request for the page origin
// leaves the browser before the host intercepts it.
std::string windowOpeningAddress(std::string_view pageOrigin);

// What the user is told, on standard error, when no browser is found.
std::string_view runtimeMissingMessage();

}  // namespace tolvany::shell::linux_backend::detail
