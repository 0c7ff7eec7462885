/*
 * Finds and prepares the browser on Linux through functions that take their inputs as arguments:
 * the environment is read through a callable, and the executable check can be swapped, so tests
 * can replace both. locateBrowser picks the executable, profileFolder and ensureFolder give it a
 * private profile folder, replaceLogFile opens a fresh file for its output, and browserCommandLine
 * assembles the argument vector from a BrowserLaunch.
 */
#include "shell/linux/browser_launch.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tolvany::shell::linux_backend::detail {
namespace {

constexpr std::array<std::string_view, 4> kBrowserNames = {"chromium", "chromium-browser",
                                                           "google-chrome-stable", "google-chrome"};

// Turns an empty value into none, so a variable set to the empty string counts as unset wherever
// it is read through this.
std::optional<std::string> nonEmpty(const Environment& environment, std::string_view name) {
  auto value = environment(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// Joins with exactly one slash: trailing slashes are dropped except for a lone root, so ("/data/",
// "x") gives "/data/x", ("/", "x") gives "/x", and an empty folder also gives "/x".
std::string joinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path != "/") path.push_back('/');
  path.append(name);
  return path;
}

// Falls back to the user database for the home folder. When sysconf cannot report a size limit, a
// 16384-byte buffer is used, and an entry whose home is not absolute counts as none.
std::optional<std::string> passwordHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

// std::lround rounds half away from zero, so a logical width of 480.5 becomes 481.
long pixels(double logical) { return std::lround(logical); }

}  // namespace

Environment processEnvironment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

bool isExecutableFile(const std::string& path) {
  // stat follows symbolic links, so a link to an executable regular file passes. Folders carry
  // execute bits but fail the regular-file test.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> locateBrowser(const Environment& environment,
                                         const ExecutableTest& isExecutable) {
  if (auto chosen = nonEmpty(environment, "TOLVANY_BROWSER")) {
    // A browser named explicitly is the only one tried: falling back would hide a wrong path.
    if (isExecutable(*chosen)) return chosen;
    return std::nullopt;
  }
  auto searchPath = nonEmpty(environment, "PATH");
  if (!searchPath) return std::nullopt;
  // Names form the outer loop, so every folder is tried for one name before the next name: with
  // PATH "/a:/b", /b/chromium beats /a/google-chrome.
  for (std::string_view name : kBrowserNames) {
    std::string_view rest = *searchPath;
    while (true) {
      auto colon = rest.find(':');
      // substr with npos takes the rest of the string, so the entry after the last colon is tried
      // too.
      std::string_view folder = rest.substr(0, colon);
      // Empty entries would mean the current folder; a browser is never looked for there.
      if (!folder.empty()) {
        std::string candidate = joinPath(folder, name);
        if (isExecutable(candidate)) return candidate;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return std::nullopt;
}

std::optional<std::string> profileFolder(const Environment& environment,
                                         std::string_view applicationIdentifier) {
  auto dataHome = nonEmpty(environment, "XDG_DATA_HOME");
  // The base-directory rules say a relative value is to be ignored.
  if (dataHome && dataHome->front() == '/') return joinPath(*dataHome, applicationIdentifier);
  auto home = nonEmpty(environment, "HOME");
  // A HOME that is unset, empty or relative sends the lookup to the user database instead.
  if (!home || home->front() != '/') home = passwordHome();
  if (!home) return std::nullopt;
  return joinPath(joinPath(joinPath(*home, ".local"), "share"), applicationIdentifier);
}

std::optional<Error> ensureFolder(const std::string& path) {
  if (path.empty() || path.front() != '/') return Error{"not an absolute folder: " + path};
  // Visits each prefix that ends just before a slash, and then the whole path: for "/a/b" it makes
  // "/a" and then "/a/b".
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end != path.size() && path[end] != '/') continue;
    std::string prefix = path.substr(0, end);
    // A file of the same name also gives EEXIST, so the stat below decides whether the prefix is
    // really a folder.
    if (::mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST) {
      struct stat info {};
      if (::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
      return Error{"cannot create the profile folder " + path + ": " + prefix + " is not a folder"};
    }
    return Error{"cannot create the profile folder " + path + ": " + std::strerror(errno)};
  }
  return std::nullopt;
}

int replaceLogFile(const std::string& path) {
  ::unlink(path.c_str());
  // Because the old name is unlinked first, a process holding the earlier file keeps writing to
  // that nameless file and not into the new one. O_TRUNC still empties a file that could not be
  // unlinked.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

std::vector<std::string> browserCommandLine(const BrowserLaunch& launch) {
  std::vector<std::string> arguments = {
      launch.browser,
      "--remote-debugging-pipe",
      "--user-data-dir=" + launch.profileFolder,
      "--no-first-run",
      "--no-default-browser-check",
      // The browser keeps running when its window closes, until the host ends it: the host first
      // lets what the page wrote to its local storage reach the profile, which the browser's
      // own quit does not wait for. (Chromium's switch for it is named for its tests.)
      "--keep-alive-for-test",
  };
  if (launch.runningAsRoot) arguments.push_back("--no-sandbox");
  arguments.push_back("--window-size=" + std::to_string(pixels(launch.innerSize.width)) + "," +
                      std::to_string(pixels(launch.innerSize.height)));
  // Splits on spaces and tabs only, with no quoting: "  --one   --two " gives --one and --two, and
  // a blank line adds nothing.
  std::string_view line = launch.argumentLine;
  while (!line.empty()) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    auto end = line.find_first_of(" \t");
    arguments.emplace_back(line.substr(0, end));
    if (end == std::string_view::npos) break;
    line.remove_prefix(end);
  }
  arguments.insert(arguments.end(), launch.extraSwitches.begin(), launch.extraSwitches.end());
  // Last, so that it is the one the browser keeps of a repeated switch.
  arguments.push_back("--app=" + windowOpeningAddress(launch.pageOrigin));
  return arguments;
}

std::string windowOpeningAddress(std::string_view pageOrigin) {
  return std::string(pageOrigin) + ":0/";
}

std::string_view runtimeMissingMessage() {
  return "Could not find the Chromium browser.\n"
         "\n"
         "Make sure it is installed or download it from "
         "https://www.chromium.org/getting-involved/download-chromium/\n"
         "\n"
         "You may have it installed on another user account, but it is not available for this "
         "one.\n";
}

}  // namespace tolvany::shell::linux_backend::detail
