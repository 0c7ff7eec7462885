#pragma once

// Helpers of the Windows tests: files beside the test program, modules loaded for their
// resources, and child processes whose output and exit status a test reads.

#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

namespace tolvany::testing {

// The folder of the running test program, with `name` joined to it.
inline std::wstring besideTheTest(std::wstring_view name) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = 0;
  while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
         path.size()) {
    path.resize(path.size() * 2);
  }
  path.resize(length);
  path.erase(path.find_last_of(L"\\/") + 1);
  return path.append(name);
}

// A module loaded for its resources only (none of its code runs); freed with the object.
class Module {
 public:
  explicit Module(const std::wstring& path)
      : handle_(LoadLibraryExW(path.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {
    if (!handle_) ADD_FAILURE() << "cannot load the module's resources (" << GetLastError() << ")";
  }
  // The test icons of the given kind: alpha, mask, mono or none (a module without icons).
  static Module testIcons(std::string_view kind) {
    return Module(besideTheTest(L"test_icons_" + std::wstring(kind.begin(), kind.end()) + L".dll"));
  }
  Module(Module&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() {
    if (handle_) FreeLibrary(handle_);
  }
  HMODULE handle() const { return handle_; }

 private:
  HMODULE handle_;
};

// How a child process ended.
struct ChildOutcome {
  bool ended = false;  // false: still running at the time-out (then it was terminated)
  DWORD exitCode = 0;
  std::string errorStream;
};

// Runs `commandLine` with its standard error (and output) read into the outcome; waits at most
// `timeout` for it to end.
ChildOutcome runChild(std::wstring commandLine, std::chrono::milliseconds timeout);

// The command line that starts this test program again with `arguments`.
std::wstring thisProgramWith(std::wstring_view arguments);

}  // namespace tolvany::testing
