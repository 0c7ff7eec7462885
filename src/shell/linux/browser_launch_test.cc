/*
 * Tests the launch helpers. Browser lookup and the profile path run against a map-backed
 * environment and a set of paths that count as executable. The folder, log-file and executable
 * checks use a scratch folder on the real filesystem. The command-line tests build one fixed
 * BrowserLaunch and check the whole argument vector, the sandbox switch that appears only for
 * root, and where extra spaces and test switches end up.
 */
#include "shell/linux/browser_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "support/scratch_folder.h"
#include "support/test_names.h"

namespace tolvany::shell::linux_backend::detail {
namespace {

using testing::ScratchFolder;

// Stands in for the process environment. The map is captured by value, so the callable stays valid
// after its argument is gone, and a missing key reads as unset.
Environment environmentOf(std::map<std::string, std::string> values) {
  return [values](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

struct LocateCase {
  const char* description;
  std::map<std::string, std::string> environment;
  std::set<std::string> executables;
  std::optional<std::string> expected;
};

// Prints each row as its description, which keeps failure messages readable.
void PrintTo(const LocateCase& row, std::ostream* os) { *os << row.description; }

class LocateBrowser : public ::testing::TestWithParam<LocateCase> {};

TEST_P(LocateBrowser, FindsTheBrowserByTheEnvironmentThenOnPath) {
  const auto& row = GetParam();
  // Copied so that the lambda can capture its own set by value. A path counts as executable
  // exactly when it is in the set.
  auto executables = row.executables;
  auto found = locateBrowser(environmentOf(row.environment), [executables](const std::string& p) {
    return executables.contains(p);
  });
  EXPECT_EQ(found, row.expected);
}

// The rows cover the explicit variable and its empty form, name order before folder order, folder
// order with a trailing slash, empty PATH entries, no PATH, and no browser.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocateBrowser,
    ::testing::Values(
        LocateCase{"the variable names the browser",
                   {{"TOLVANY_BROWSER", "/opt/b/chrome"}, {"PATH", "/usr/bin"}},
                   {"/opt/b/chrome", "/usr/bin/chromium"},
                   "/opt/b/chrome"},
        LocateCase{"a variable naming a missing file finds nothing, PATH is not tried",
                   {{"TOLVANY_BROWSER", "/nowhere/chromium"}, {"PATH", "/usr/bin"}},
                   {"/usr/bin/chromium"},
                   std::nullopt},
        LocateCase{"an empty variable counts as unset",
                   {{"TOLVANY_BROWSER", ""}, {"PATH", "/usr/bin"}},
                   {"/usr/bin/chromium"},
                   "/usr/bin/chromium"},
        LocateCase{"names are tried in their order before folders",
                   {{"PATH", "/a:/b"}},
                   {"/a/google-chrome", "/b/chromium"},
                   "/b/chromium"},
        LocateCase{"the first folder holding the name wins",
                   {{"PATH", "/a:/b/"}},
                   {"/a/chromium-browser", "/b/chromium-browser"},
                   "/a/chromium-browser"},
        LocateCase{"the last name is found as well",
                   {{"PATH", "/x:/opt/google/bin"}},
                   {"/opt/google/bin/google-chrome"},
                   "/opt/google/bin/google-chrome"},
        LocateCase{"empty PATH entries are not the current folder",
                   {{"PATH", "::/usr/bin:"}},
                   {"chromium", "/chromium"},
                   std::nullopt},
        LocateCase{"no PATH", {}, {"/usr/bin/chromium"}, std::nullopt},
        LocateCase{"nothing installed", {{"PATH", "/usr/bin:/bin"}}, {}, std::nullopt}),
    testing::NameByDescription());

TEST(IsExecutableFile, AcceptsOnlyExecutableRegularFiles) {
  ScratchFolder scratch;
  // Holds one executable file and one plain file, both made below.
  std::string folder = scratch / "bin";
  ::mkdir(folder.c_str(), 0700);
  std::string script = folder + "/run";
  std::string plain = folder + "/plain";
  std::ofstream(script) << "#!/bin/sh\n";
  std::ofstream(plain) << "text\n";
  ::chmod(script.c_str(), 0700);
  ::chmod(plain.c_str(), 0600);
  // The script carries execute bits (0700) and must pass, while the plain file at 0600 has none.
  EXPECT_TRUE(isExecutableFile(script));
  // Root may execute any file with an execute bit only, so a plain file stays refused.
  EXPECT_FALSE(isExecutableFile(plain));
  // A folder has execute bits but is not a regular file, and a missing path fails stat.
  EXPECT_FALSE(isExecutableFile(folder));
  EXPECT_FALSE(isExecutableFile(folder + "/missing"));
}

struct ProfileCase {
  const char* description;
  std::map<std::string, std::string> environment;
  std::optional<std::string> expected;
};

void PrintTo(const ProfileCase& row, std::ostream* os) { *os << row.description; }

class ProfileFolder : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileFolder, JoinsTheDataHomeWithTheIdentifier) {
  // Every row uses the same identifier, so the expected paths differ only in which base folder was
  // chosen.
  EXPECT_EQ(profileFolder(environmentOf(GetParam().environment), "com.tolvany.app"),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileFolder,
    ::testing::Values(
        ProfileCase{"data home set",
                    {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}},
                    "/data/com.tolvany.app"},
        ProfileCase{"data home with a trailing slash",
                    {{"XDG_DATA_HOME", "/data/"}},
                    "/data/com.tolvany.app"},
        ProfileCase{"no data home", {{"HOME", "/home/u"}}, "/home/u/.local/share/com.tolvany.app"},
        ProfileCase{"empty data home",
                    {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
                    "/home/u/.local/share/com.tolvany.app"},
        ProfileCase{"relative data home is ignored",
                    {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}},
                    "/home/u/.local/share/com.tolvany.app"}),
    testing::NameByDescription());

// With no HOME in the given environment, the path comes from the user database, whose value varies
// by machine, so only the suffix and the leading slash are checked.
TEST(ProfileFolder, FallsBackToThePasswordEntryWithoutHome) {
  auto folder = profileFolder(environmentOf({}), "com.tolvany.app");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->ends_with("/.local/share/com.tolvany.app")) << *folder;
  EXPECT_EQ(folder->front(), '/');
}

TEST(EnsureFolder, CreatesMissingFoldersPrivateToTheUserAndAcceptsExistingOnes) {
  ScratchFolder scratch;
  // Lies two levels below the scratch folder, so a missing parent must be created as well.
  std::string path = scratch / "share/com.tolvany.app";
  EXPECT_EQ(ensureFolder(path), std::nullopt);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // Masks off the file-type bits, so only the permission bits are compared.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_FALSE(ensureFolder(path).has_value());  // second time: already there
}

TEST(EnsureFolder, FailsWhenAFileStandsInTheWay) {
  ScratchFolder scratch;
  std::string base = scratch / "blocked";
  std::ofstream(base) << "a file";
  // A file stands where a parent folder should go, so creating the child fails at that prefix.
  auto error = ensureFolder(base + "/com.tolvany.app");
  ASSERT_TRUE(error);
  // The message names both the requested path and the blocking prefix, and base appears in either
  // one.
  EXPECT_NE(error->description.find(base), std::string::npos) << error->description;
}

std::string contentsOf(const std::string& path) {
  std::ifstream file(path);
  // Reads whatever the name holds at this moment. The test uses it to see which file the name
  // points to after a replacement.
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(ReplaceLogFile, StartsEachLogEmptyAndKeepsAnEarlierWriterOutOfIt) {
  ScratchFolder scratch;
  std::string path = scratch / "browser.log";
  // The first start writes a line. A second start then replaces the file while the first
  // descriptor stays open.
  int earlier = replaceLogFile(path);
  ASSERT_GE(earlier, 0);
  ASSERT_EQ(::write(earlier, "first start\n", 12), 12);

  int later = replaceLogFile(path);
  ASSERT_GE(later, 0);
  // The new file is empty even though the earlier descriptor wrote 12 bytes under the same name.
  EXPECT_EQ(contentsOf(path), "");
  // A browser of the earlier start that still runs writes into its own, replaced file.
  ASSERT_EQ(::write(earlier, "still running\n", 14), 14);
  ASSERT_EQ(::write(later, "second start\n", 13), 13);
  EXPECT_EQ(contentsOf(path), "second start\n");

  struct stat info {};
  ASSERT_EQ(::fstat(later, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The file must be private to the user, and the descriptor must not pass into a spawned browser.
  EXPECT_NE(::fcntl(later, F_GETFD) & FD_CLOEXEC, 0);
  ::close(earlier);
  ::close(later);
}

TEST(ReplaceLogFile, FailsWithoutItsFolder) {
  ScratchFolder scratch;
  // open fails when the parent folder is missing, because replaceLogFile creates only the file
  // itself.
  EXPECT_EQ(replaceLogFile(scratch / "missing/browser.log"), -1);
}

// Builds a fixed launch whose argument line holds four switches separated by single spaces. Only
// the root flag varies.
BrowserLaunch launchFor(bool asRoot) {
  return {
      .browser = "/usr/bin/chromium",
      .argumentLine =
          "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
          "--disable-background-timer-throttling --disable-renderer-backgrounding "
          "--disable-backgrounding-occluded-windows",
      .profileFolder = "/home/u/.local/share/com.tolvany.app",
      .pageOrigin = "http://tolvany.localhost",
      .innerSize = {480, 820},
      .runningAsRoot = asRoot,
  };
}

TEST(BrowserCommandLine, PassesTheDefinitionsSwitchesUnchangedAndOnlyTheMechanismsOwn) {
  // The expected vector shows the order: browser path, the mechanism's switches, the window size,
  // the definition's switches as split, and the app address last.
  EXPECT_EQ(browserCommandLine(launchFor(false)),
            (std::vector<std::string>{
                "/usr/bin/chromium",
                "--remote-debugging-pipe",
                "--user-data-dir=/home/u/.local/share/com.tolvany.app",
                "--no-first-run",
                "--no-default-browser-check",
                "--keep-alive-for-test",
                "--window-size=480,820",
                "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection",
                "--disable-background-timer-throttling",
                "--disable-renderer-backgrounding",
                "--disable-backgrounding-occluded-windows",
                "--app=http://tolvany.localhost:0/",
            }));
}

TEST(BrowserCommandLine, TurnsTheSandboxOffOnlyForRoot) {
  auto asUser = browserCommandLine(launchFor(false));
  auto asRoot = browserCommandLine(launchFor(true));
  EXPECT_EQ(std::count(asUser.begin(), asUser.end(), "--no-sandbox"), 0);
  EXPECT_EQ(std::count(asRoot.begin(), asRoot.end(), "--no-sandbox"), 1);
  // Root adds exactly one argument, so nothing else changes with the flag.
  EXPECT_EQ(asRoot.size(), asUser.size() + 1);
}

TEST(BrowserCommandLine, AddsTestSwitchesAndCopesWithExtraSpaces) {
  auto launch = launchFor(false);
  launch.argumentLine = "  --one   --two ";
  launch.extraSwitches = {"--headless"};
  auto arguments = browserCommandLine(launch);
  // The last four arguments are the split line, then the test switch, then the app address, which
  // stays last.
  std::vector<std::string> tail(arguments.end() - 4, arguments.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"--one", "--two", "--headless",
                                            "--app=http://tolvany.localhost:0/"}));
}

TEST(RuntimeMissingMessage, IsTheThreeParagraphsNamingChromium) {
  // The text is compared in full, so any change to the message shown to the user must be made here
  // as well.
  EXPECT_EQ(runtimeMissingMessage(),
            "Could not find the Chromium browser.\n"
            "\n"
            "Make sure it is installed or download it from "
            "https://www.chromium.org/getting-involved/download-chromium/\n"
            "\n"
            "You may have it installed on another user account, but it is not available for this "
            "one.\n");
}

}  // namespace
}  // namespace tolvany::shell::linux_backend::detail
