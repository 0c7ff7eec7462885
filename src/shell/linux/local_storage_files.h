#pragma once

// The files in which the browser keeps the pages' local storage in its profile folder. The
// browser holds a page's writes in memory and commits them to these files later; each commit
// appends to them. Two readings differ once a commit has landed in between.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvany::shell::linux_backend::detail {

// The name and size of each file of the local-storage database, by name; empty while the
// database does not exist.
using LocalStorageFiles = std::vector<std::pair<std::string, std::uintmax_t>>;

LocalStorageFiles readLocalStorageFiles(const std::string& profileFolder);

}  // namespace tolvany::shell::linux_backend::detail
