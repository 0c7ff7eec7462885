/*
 * Tests openWithShell with a recorder standing in for ShellExecuteExW. Each address case checks
 * the fields the shell receives and that the UTF-8 address arrives as the expected UTF-16 text,
 * and a failing call checks the error text. A last test goes through WindowsBackend::openAddress
 * to the real system under Wine, where the default browser appends addresses to a log. It waits
 * first for the completion callback and then for the log line.
 */
#include "shell/windows/shell_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "shell/windows/windows_backend.h"

namespace tolvany::shell::win32 {
namespace {

// What one ShellExecuteExW call was given; the strings are copied while the call lasts.
struct SeenCall {
  SHELLEXECUTEINFOW info{};
  std::optional<std::wstring> file;
};

// The lambda holds calls by reference, so the vector must outlive the returned call. It sets the
// thread's last error before returning, so openWithShell reads the chosen code.
ShellExecuteCall recorder(std::vector<SeenCall>& calls, BOOL result = TRUE, DWORD error = 0) {
  return [&calls, result, error](SHELLEXECUTEINFOW* info) {
    // Once openWithShell returns, the pointers kept in info point at its released local string;
    // only file holds the text, so the other pointer fields are compared with null only.
    SeenCall seen{*info, info->lpFile ? std::optional<std::wstring>(info->lpFile) : std::nullopt};
    calls.push_back(seen);
    SetLastError(error);
    return result;
  };
}

struct AddressCase {
  const char* name;
  std::string address;  // UTF-8
  std::wstring file;    // what the shell must be given
};

// Names each parameterised case in gtest output by its name instead of dumping the struct.
void PrintTo(const AddressCase& row, std::ostream* os) { *os << row.name; }

class ShellLauncherFields : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ShellLauncherFields, HandsTheAddressAloneToTheDefaultActionShownNormally) {
  std::vector<SeenCall> calls;
  EXPECT_EQ(openWithShell(GetParam().address, recorder(calls)), std::nullopt);

  ASSERT_EQ(calls.size(), 1u);
  const SHELLEXECUTEINFOW& info = calls[0].info;
  EXPECT_EQ(info.cbSize, sizeof(SHELLEXECUTEINFOW));
  EXPECT_EQ(info.fMask, 0u);
  EXPECT_EQ(info.hwnd, nullptr);
  EXPECT_EQ(info.lpVerb, nullptr);
  EXPECT_EQ(calls[0].file, GetParam().file);
  EXPECT_EQ(info.lpParameters, nullptr);
  EXPECT_EQ(info.lpDirectory, nullptr);
  EXPECT_EQ(info.nShow, SW_SHOWNORMAL);
  // Also pins the constant's numeric value, 1, so the number given to the shell is fixed.
  EXPECT_EQ(info.nShow, 1);
  EXPECT_EQ(info.hInstApp, nullptr);
  EXPECT_EQ(info.lpIDList, nullptr);
  EXPECT_EQ(info.lpClass, nullptr);
}

// The cases cover spaces, quotes, a query and a fragment, other schemes, non-ASCII text and
// dash-led text. Each must reach lpFile unchanged apart from the UTF-16 conversion, with
// lpParameters left empty.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ShellLauncherFields,
    ::testing::Values(
        AddressCase{"https_with_query_and_fragment", "https://example.com/a b?q=1&r=\"2\"#top",
                    L"https://example.com/a b?q=1&r=\"2\"#top"},
        AddressCase{"mailto", "mailto:someone@example.com?subject=Hi%20there",
                    L"mailto:someone@example.com?subject=Hi%20there"},
        AddressCase{"tel", "tel:+1-555-0100", L"tel:+1-555-0100"},
        AddressCase{"non_ascii",
                    "https://example.com/gr\xc3\xbc\xc3\x9f"
                    "e/\xe2\x8b\xaf",
                    L"https://example.com/gr\u00fc\u00dfe/\u22ef"},
        AddressCase{"looks_like_an_option", "http://-x --new-window", L"http://-x --new-window"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShellLauncher, ReportsTheSystemsErrorWhenTheShellRefuses) {
  std::vector<SeenCall> calls;
  auto error = openWithShell("https://example.com/", recorder(calls, FALSE, ERROR_FILE_NOT_FOUND));
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->description.find("https://example.com/"), std::string::npos)
      << error->description;
  // ERROR_FILE_NOT_FOUND is code 2, which the description must carry in this form.
  EXPECT_NE(error->description.find("(os error 2)"), std::string::npos) << error->description;
}

// Under Wine the prefix's web browser is the build's recorder, which appends each address it is
// given to a log; elsewhere this would open a real browser, so it runs only there.
std::optional<std::wstring> openedAddressLog() {
  // Only an absolute Unix path is used. It becomes a path on Wine's Z: drive, which maps the Unix
  // root, by swapping each slash; for example "/tmp/log" becomes "Z:\tmp\log".
  const char* unixPath = std::getenv("TOLVANY_OPEN_LOG");
  if (!unixPath || unixPath[0] != '/') return std::nullopt;
  std::wstring path = L"Z:";
  for (const char* c = unixPath; *c; ++c) path.push_back(*c == '/' ? L'\\' : wchar_t(*c));
  return path;
}

bool logHasLine(const std::wstring& log, const std::string& line) {
  std::ifstream file{std::filesystem::path(log)};
  std::string seen;
  // Whole lines are compared, so a longer address that merely contains the expected one does not
  // count.
  while (std::getline(file, seen)) {
    if (seen == line) return true;
  }
  return false;
}

TEST(WindowsBackendOpenAddress, AnAdmittedAddressReachesTheSystemsHandler) {
  auto log = openedAddressLog();
  if (!log) GTEST_SKIP() << "runs only in the build's Wine prefix, whose browser is a recorder";
  // The process ID and tick count make the address unique per run, so a line left in the log by an
  // earlier run cannot pass the check.
  const std::string address =
      "https://example.com/opened?run=" + std::to_string(GetCurrentProcessId()) + "-" +
      std::to_string(GetTickCount64()) + "&x=a%20b#part";

  std::mutex mutex;
  std::condition_variable doneChanged;
  // The outer optional marks that the callback ran; the inner one is its result, so success
  // (nullopt) is told apart from not yet finished.
  std::optional<std::optional<Error>> outcome;
  WindowsBackend backend;
  // The callback may run on another thread, so the outcome is written under the mutex before
  // waiters are woken.
  backend.openAddress(address, [&](std::optional<Error> error) {
    std::lock_guard lock(mutex);
    outcome = std::move(error);
    doneChanged.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    // The predicate also covers a callback that finished before the wait began; after 30 s the
    // test fails instead of hanging.
    ASSERT_TRUE(
        doneChanged.wait_for(lock, std::chrono::seconds(30), [&] { return outcome.has_value(); }));
  }
  EXPECT_EQ(*outcome, std::nullopt) << (*outcome ? (*outcome)->description : "");

  // The handler runs on its own; wait for its line, within a bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 20 ms. A timeout is reported by the check after the loop, not by the loop itself.
  while (!logHasLine(*log, address) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(logHasLine(*log, address)) << "the handler was not given " << address;
}

}  // namespace
}  // namespace tolvany::shell::win32
