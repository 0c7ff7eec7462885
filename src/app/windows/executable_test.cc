// The Windows executable as the system sees it: its version block, manifest, icon group and
// header, read from the built file.

#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "icon/windows/win32_icon_loader.h"
#include "support/windows_test_support.h"

namespace tolvany::app {
namespace {

using testing::besideTheTest;
using testing::Module;

// The built program is looked for one directory above the test's own location.
std::wstring executablePath() { return besideTheTest(L"..\\tolvany.exe"); }

// Reads the whole version resource. An empty result means the size query or the read failed, and a
// non-fatal failure is already recorded, so callers only need to stop on empty.
std::vector<std::uint8_t> versionBlock() {
  const std::wstring path = executablePath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::vector<std::uint8_t> block(size);
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
    ADD_FAILURE() << "the executable has no version block (" << GetLastError() << ")";
    block.clear();
  }
  return block;
}

TEST(ExecutableVersion, FixedVersionIsZeroOneFiveZeroForAnApplication) {
  auto block = versionBlock();
  ASSERT_FALSE(block.empty());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root query "\\" gives the fixed-size part of the block; any other length means the block
  // is malformed.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 0));  // 0.1
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 5));  // .5.0
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 0));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, 5));
  // An application whose flag word has no bits set.
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileFlags, 0u);
}

TEST(ExecutableVersion, TextsAreLanguageNeutralUnicode) {
  auto block = versionBlock();
  ASSERT_FALSE(block.empty());
  WORD* translation = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  ASSERT_EQ(length, 2 * sizeof(WORD));  // one language
  EXPECT_EQ(translation[0], 0x0000);    // neutral
  EXPECT_EQ(translation[1], 1200);      // Unicode

  const std::map<std::wstring, std::wstring> expected{
      {L"CompanyName", L"tolvany"}, {L"FileDescription", L"Tolvany"}, {L"FileVersion", L"0.1.5"},
      {L"ProductName", L"Tolvany"}, {L"ProductVersion", L"0.1.5"},
  };
  for (const auto& [name, value] : expected) {
    // The table key "000004b0" is the translation above in hex: language 0x0000 and code page
    // 0x04b0, which is 1200.
    const std::wstring query = L"\\StringFileInfo\\000004b0\\" + name;
    wchar_t* text = nullptr;
    UINT characters = 0;
    // For a string value the returned count is in characters, and the text is read up to its
    // terminating null.
    ASSERT_TRUE(
        VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &characters))
        << "no " << std::string(name.begin(), name.end());
    EXPECT_EQ(std::wstring(text), value) << std::string(name.begin(), name.end());
  }
}

// Collects each resource name of one type. An integer identifier, whose pointer value fits in the
// low 16 bits, is given as decimal text, so identifier 1 shows as "1".
std::vector<std::wstring> resourceNames(HMODULE module, LPCWSTR type) {
  std::vector<std::wstring> names;
  EnumResourceNamesW(
      module, type,
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) -> BOOL {
        reinterpret_cast<std::vector<std::wstring>*>(list)->push_back(
            (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0
                ? std::to_wstring(reinterpret_cast<ULONG_PTR>(name))
                : std::wstring(name));
        // Returning TRUE keeps the enumeration going over every name.
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&names));
  return names;
}

// The raw bytes of one resource. Empty when it is not found or cannot be locked, which callers
// treat as a failure.
std::string resourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const auto* bytes = static_cast<const char*>(LockResource(loaded));
  return bytes ? std::string(bytes, SizeofResource(module, found)) : std::string();
}

TEST(ExecutableManifest, OnlyDependsOnCommonControlsSix) {
  Module exe(executablePath());
  EXPECT_EQ(resourceNames(exe.handle(), RT_MANIFEST), std::vector<std::wstring>{L"1"});
  const std::string manifest =
      resourceBytes(exe.handle(), CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
  ASSERT_FALSE(manifest.empty());

  // The pattern needs a letter after "<", so closing tags and an XML declaration are not counted.
  // The multiset catches an element that appears twice.
  std::multiset<std::string> elements;
  const std::regex element("<([A-Za-z][A-Za-z0-9]*)");
  for (auto it = std::sregex_iterator(manifest.begin(), manifest.end(), element);
       it != std::sregex_iterator(); ++it) {
    elements.insert((*it)[1]);
  }
  EXPECT_EQ(elements, (std::multiset<std::string>{"assembly", "dependency", "dependentAssembly",
                                                  "assemblyIdentity"}));
  std::smatch identity;
  // Only the first self-closed assemblyIdentity is read. Attributes are found as substrings, so
  // their order and spacing do not matter.
  ASSERT_TRUE(std::regex_search(manifest, identity, std::regex("<assemblyIdentity([^>]*)/>")));
  const std::string attributes = identity[1];
  for (const char* attribute :
       {"type=\"win32\"", "name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
        "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\""}) {
    EXPECT_NE(attributes.find(attribute), std::string::npos) << attribute;
  }
}

#pragma pack(push, 2)
// One entry of an icon-group resource.
struct GroupIconEntry {
  // Packing to 2 keeps each entry at 14 bytes with no padding, so entries follow the 6-byte group
  // header at the offsets used below.
  BYTE width;
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bitCount;
  // Size in bytes of the image resource that this entry names.
  DWORD bytes;
  // The RT_ICON identifier under which the image itself is stored.
  WORD iconId;
};
#pragma pack(pop)

TEST(ExecutableIcon, GroupHoldsSixPngImagesFrom16To256) {
  Module exe(executablePath());
  EXPECT_EQ(resourceNames(exe.handle(), RT_GROUP_ICON), std::vector<std::wstring>{L"32512"});
  const std::string group = resourceBytes(exe.handle(), MAKEINTRESOURCEW(32512), RT_GROUP_ICON);
  ASSERT_GE(group.size(), 6u);
  // The group header is three WORDs, and the image count is the third, at byte 4. The size check
  // proves nothing trails the entries; six images give 6 + 6 * 14 = 90 bytes.
  const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
  ASSERT_EQ(group.size(), 6 + count * sizeof(GroupIconEntry));

  std::vector<int> sides;
  for (WORD i = 0; i < count; ++i) {
    GroupIconEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof(GroupIconEntry), sizeof entry);
    // The one-byte side cannot hold 256, so 0 stands for it.
    const int side = entry.width == 0 ? 256 : entry.width;
    sides.push_back(side);
    EXPECT_EQ(entry.height == 0 ? 256 : entry.height, side);
    EXPECT_EQ(entry.bitCount, 32);
    const std::string image = resourceBytes(exe.handle(), MAKEINTRESOURCEW(entry.iconId), RT_ICON);
    ASSERT_GE(image.size(), 24u);
    // Each image must be a PNG, starting with the 8-byte PNG signature.
    EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << "image " << side;
    // Reads a big-endian 32-bit value. A PNG's first chunk holds the width at byte 16 and the
    // height at byte 20, after the signature (8), the chunk length (4) and the chunk type (4).
    const auto bigEndian = [&](std::size_t at) {
      return (std::uint32_t(std::uint8_t(image[at])) << 24) |
             (std::uint32_t(std::uint8_t(image[at + 1])) << 16) |
             (std::uint32_t(std::uint8_t(image[at + 2])) << 8) | std::uint8_t(image[at + 3]);
    };
    EXPECT_EQ(bigEndian(16), static_cast<std::uint32_t>(side));
    EXPECT_EQ(bigEndian(20), static_cast<std::uint32_t>(side));
  }
  // Sorted so the sizes compare regardless of entry order.
  std::sort(sides.begin(), sides.end());
  EXPECT_EQ(sides, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

TEST(ExecutableIcon, LoadsAsTheDefaultWindowIcon) {
  Module exe(executablePath());
  icon::win32::IconSystemCalls calls;
  // Loading is pointed at the built executable instead of the test program, and the system icon
  // size is pinned at 48 so the expected size is known.
  calls.getModuleHandle = [&](LPCWSTR) { return exe.handle(); };
  calls.getSystemMetrics = [](int) { return 48; };
  auto loaded = icon::win32::loadIcon(calls);
  ASSERT_TRUE(std::holds_alternative<IconImage>(loaded))
      << std::get<icon::win32::IconError>(loaded).description;
  const IconImage& image = std::get<IconImage>(loaded);
  EXPECT_EQ(image.width, 48u);
  EXPECT_EQ(image.height, 48u);
  // Four bytes per pixel: 48 * 48 * 4 = 9216.
  ASSERT_EQ(image.pixels.size(), 48u * 48u * 4u);
  std::size_t opaque = 0;
  // Every fourth byte from index 3 is taken as alpha; one fully opaque pixel shows the image is
  // not blank.
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) opaque += image.pixels[i] == 255;
  EXPECT_GT(opaque, 0u);
}

// The executable's header fields, read from the file.
struct ImageHeader {
  WORD machine = 0;
  WORD subsystem = 0;
  ULONGLONG stackReserve = 0;
};

// Only the first 4096 bytes are read, and they must hold the DOS header and the 64-bit NT headers
// it points to. On failure a non-fatal failure is recorded and the zeroed header makes the checks
// fail.
ImageHeader imageHeader() {
  ImageHeader header;
  HANDLE file = CreateFileW(executablePath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot open the executable (" << GetLastError() << ")";
    return header;
  }
  std::vector<char> bytes(4096);
  DWORD got = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, bytes.data(), sizeof dos);
  IMAGE_NT_HEADERS64 nt;
  // e_lfanew is the offset of the NT headers; the bound keeps the copy within the bytes actually
  // read.
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew + sizeof nt > got) {
    ADD_FAILURE() << "not an executable";
    return header;
  }
  std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
  return {nt.FileHeader.Machine, nt.OptionalHeader.Subsystem, nt.OptionalHeader.SizeOfStackReserve};
}

TEST(ExecutableHeader, IsA64BitGuiProgramWithAOneMebibyteStack) {
  const ImageHeader header = imageHeader();
  EXPECT_EQ(header.machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(header.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  // 1'048'576 is 2^20 bytes, the stack reserve the header records.
  EXPECT_EQ(header.stackReserve, 1'048'576u);
}

// The visible top-level window of process `id` with the title `title`; null when it has none.
HWND windowOf(DWORD id, std::wstring_view title) {
  struct Search {
    DWORD id;
    std::wstring_view title;
    HWND found = nullptr;
  } search{id, title};
  // Windows of other processes, hidden ones and ones with other titles are skipped. Returning
  // FALSE stops the walk at the first match.
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        // Titles are read into 64 characters, so only shorter titles can match.
        wchar_t text[64] = {};
        GetWindowTextW(window, text, 64);
        if (owner != search.id || !IsWindowVisible(window) || search.title != text) return TRUE;
        search.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The program as a user without the WebView2 runtime meets it: this build has no web view, so
// the runtime is never found.
TEST(ExecutableRun, ShowsTheRuntimeMissingDialogThenStopsFatallyOnceItIsClosed) {
  // Quoting keeps a path with spaces a single command-line argument.
  testing::ChildProcess tolvany(L"\"" + executablePath() + L"\"");
  ASSERT_TRUE(tolvany.started());
  HWND dialog = nullptr;
  // Polls every 20 ms, for up to a minute, for the child's visible "Error" window.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(dialog = windowOf(tolvany.id(), L"Error")) &&
         std::chrono::steady_clock::now() < deadline) {
    Sleep(20);
  }
  ASSERT_NE(dialog, nullptr) << "no dialog within a minute";
  // Presses the dialog's OK button as a user would. The message is posted, so the test does not
  // block on the child's message loop.
  PostMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);

  const auto outcome = tolvany.waitForEnd(std::chrono::seconds(30));
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.exitCode, testing::kFailFastStatus) << std::hex << outcome.exitCode;
  // Line and column are replaced with L:C, so the expectation survives edits to window_shell.cc.
  EXPECT_EQ(testing::withoutSourcePosition(outcome.errorStream, "window_shell.cc"),
            "thread 'main' stopped at src/shell/window_shell.cc:L:C:\n"
            "Failed to setup app: this build has no WebView2 web view\n");
}

}  // namespace
}  // namespace tolvany::app
