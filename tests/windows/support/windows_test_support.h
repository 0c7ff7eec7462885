#pragma once

// Helpers of the Windows tests: files beside the test program, modules loaded for their
// resources, and child processes whose output and exit status a test reads.

#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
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
  std::string errorStream;  // standard error and output, together
};

// A child process whose standard error and output go to the test; ended (terminated if need
// be) when the object goes.
class ChildProcess {
 public:
  explicit ChildProcess(std::wstring commandLine);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }

  // Waits at most `timeout` for the child to end; terminates it when it has not.
  ChildOutcome waitForEnd(std::chrono::milliseconds timeout);

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  HANDLE readEnd_ = nullptr;
  std::string output_;
  std::thread reader_;
};

// Runs `commandLine` to its end, at most `timeout`.
inline ChildOutcome runChild(std::wstring commandLine, std::chrono::milliseconds timeout) {
  ChildProcess child(std::move(commandLine));
  return child.waitForEnd(timeout);
}

// A fatal report with the line and column of its source position replaced by "L:C", which a
// test cannot know: "stopped at <file>:12:34:" becomes "stopped at <file>:L:C:".
inline std::string withoutSourcePosition(std::string report, std::string_view file) {
  const std::string marker = std::string(file) + ":";
  auto at = report.find(marker);
  if (at == std::string::npos) return report;
  at += marker.size();
  const auto end = report.find(":\n", at);
  if (end == std::string::npos) return report;
  return report.replace(at, end - at, "L:C");
}

// The status a parent sees when a process ends through the system's fail-fast.
inline constexpr DWORD kFailFastStatus = 0xC0000409;

// The command line that starts this test program again with `arguments`.
std::wstring thisProgramWith(std::wstring_view arguments);

}  // namespace tolvany::testing
