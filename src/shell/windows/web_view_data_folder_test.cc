/*
 * Checks webViewDataFolder against a fake known-folder query that answers each table row's result
 * and folder, then once against the system's real query. Each table case also checks that the
 * function asks exactly once, and for FOLDERID_LocalAppData.
 */
#include "shell/windows/web_view_data_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <vector>

namespace tolvany::shell::win32 {
namespace {

// A stand-in for the system's query: answers `result` with a copy of `folder` (allocated as
// the system allocates it, also on failure) and notes which folder was asked for.
struct FakeFolderQuery {
  HRESULT result;
  const wchar_t* folder;  // null: hands back no buffer
  std::vector<KNOWNFOLDERID> asked{};

  KnownFolderQuery query() {
    // The lambda captures this, so the returned query must not outlive its FakeFolderQuery; asked
    // records every call for the test's count.
    return [this](REFKNOWNFOLDERID id, DWORD, HANDLE, PWSTR* path) {
      asked.push_back(id);
      *path = nullptr;
      if (folder) {
        // The byte count includes the terminating null: a 9-character folder copies (9 + 1) *
        // sizeof(wchar_t) bytes, so the buffer reads back as a complete wide string.
        const std::size_t bytes = (std::wcslen(folder) + 1) * sizeof(wchar_t);
        *path = static_cast<PWSTR>(CoTaskMemAlloc(bytes));
        std::memcpy(*path, folder, bytes);
      }
      return result;
    };
  }
};

struct FolderCase {
  const char* name;
  HRESULT result;
  const wchar_t* folder;
  std::optional<std::wstring> expected;
};

// Lets gtest print a failing row by its name rather than its raw bytes.
void PrintTo(const FolderCase& row, std::ostream* os) { *os << row.name; }

class WebViewDataFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(WebViewDataFolder, JoinsTheIdentifierToTheLocalApplicationDataFolder) {
  const FolderCase& row = GetParam();
  FakeFolderQuery fake{row.result, row.folder};
  EXPECT_EQ(webViewDataFolder("com.tolvany.app", fake.query()), row.expected);
  ASSERT_EQ(fake.asked.size(), 1u);
  EXPECT_TRUE(IsEqualGUID(fake.asked[0], FOLDERID_LocalAppData));
}

// not_found hands back an empty buffer on failure and failed_with_a_path a full one, so these rows
// expect no folder whenever the result fails, whatever buffer came with it.
INSTANTIATE_TEST_SUITE_P(
    Answers, WebViewDataFolder,
    ::testing::Values(
        FolderCase{"found", S_OK, L"C:\\Users\\Ada\\AppData\\Local",
                   L"C:\\Users\\Ada\\AppData\\Local\\com.tolvany.app"},
        FolderCase{"found_with_a_non_ascii_name", S_OK, L"D:\\Benutzer\\J\u00fcrgen\\Local",
                   L"D:\\Benutzer\\J\u00fcrgen\\Local\\com.tolvany.app"},
        // Failures leave the web view on its own default folder.
        FolderCase{"not_found", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"", std::nullopt},
        FolderCase{"failed_without_a_buffer", E_FAIL, nullptr, std::nullopt},
        FolderCase{"failed_with_a_path", E_INVALIDARG, L"C:\\stale", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebViewDataFolderOnThisSystem, IsTheSystemsLocalApplicationDataFolderAndTheIdentifier) {
  PWSTR local = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local), S_OK);
  // The expected value adds a backslash of its own, so it matches only while the system folder has
  // no trailing backslash.
  const std::wstring expected = std::wstring(local) + L"\\com.tolvany.app";
  CoTaskMemFree(local);
  EXPECT_EQ(webViewDataFolder("com.tolvany.app"), expected);
}

}  // namespace
}  // namespace tolvany::shell::win32
