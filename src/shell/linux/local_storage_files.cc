/*
 * Lists the name and size of each file in the profile's local-storage leveldb folder, except the
 * diary and lock. Comparing two lists tells whether a commit landed between the readings. A
 * missing or unreadable folder gives an empty list.
 */
#include "shell/linux/local_storage_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tolvany::shell::linux_backend::detail {

LocalStorageFiles readLocalStorageFiles(const std::string& profileFolder) {
  namespace fs = std::filesystem;
  LocalStorageFiles files;
  std::error_code error;
  fs::directory_iterator entries(fs::path(profileFolder) / "Default" / "Local Storage" / "leveldb",
                                 error);
  if (error) return files;
  for (const auto& entry : entries) {
    std::string name = entry.path().filename().string();
    // The database's own diary and lock change without a commit.
    if (name == "LOG" || name == "LOG.old" || name == "LOCK") continue;
    std::error_code sizeError;
    if (!entry.is_regular_file(sizeError)) continue;
    auto size = entry.file_size(sizeError);
    if (sizeError) continue;  // gone meanwhile: compacted away
    files.emplace_back(std::move(name), size);
  }
  // Directory iteration has no set order, so sorting by name, then size, lets equal folders
  // compare equal.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace tolvany::shell::linux_backend::detail
