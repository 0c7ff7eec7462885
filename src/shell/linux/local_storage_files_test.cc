#include "shell/linux/local_storage_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scratch_folder.h"

namespace tolvany::shell::linux_backend::detail {
namespace {

void append(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::app | std::ios::binary) << bytes;
}

TEST(LocalStorageFiles, ChangeWithACommitAndOnlyWithOne) {
  testing::ScratchFolder profile;
  EXPECT_EQ(readLocalStorageFiles(profile / ""), LocalStorageFiles{});  // no database yet

  const std::string database = profile / "Default/Local Storage/leveldb";
  std::filesystem::create_directories(database);
  append(database + "/000003.log", "version");
  append(database + "/CURRENT", "MANIFEST-000001\n");
  const auto before = readLocalStorageFiles(profile / "");
  EXPECT_EQ(before, (LocalStorageFiles{{"000003.log", 7}, {"CURRENT", 16}}));

  // The database's diary and lock change without a commit.
  append(database + "/LOG", "opened");
  append(database + "/LOCK", "");
  EXPECT_EQ(readLocalStorageFiles(profile / ""), before);

  // A commit appends to the log, or starts a new one.
  append(database + "/000003.log", "+record");
  EXPECT_NE(readLocalStorageFiles(profile / ""), before);
  std::filesystem::resize_file(database + "/000003.log", 7);
  append(database + "/000005.log", "");
  EXPECT_NE(readLocalStorageFiles(profile / ""), before);
}

}  // namespace
}  // namespace tolvany::shell::linux_backend::detail
