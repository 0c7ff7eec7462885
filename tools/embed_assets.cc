// embed_assets DIST OUTPUT: compresses the four files of the front-end build with brotli and
// writes the C++ source of the stored-assets table, with the scripts' hashes, to OUTPUT.
// Fails the build with a message when DIST does not hold exactly the expected files.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/asset_embedding.h"

namespace {

int fail(const std::string& message) {
  std::cerr << "embed_assets: error: " << message << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using tolvany::tools::DistFile;
  if (argc != 3) return fail("usage: embed_assets DIST_FOLDER OUTPUT_SOURCE");
  const fs::path dist = argv[1];
  const fs::path output = argv[2];

  tolvany::tools::DistReadResult build = tolvany::tools::readDistFolder(dist);
  if (!build.error.empty()) return fail(build.error);

  std::vector<DistFile> stored;
  for (const DistFile& file : build.files) {
    auto compressed = tolvany::tools::compressBest(file.bytes);
    if (!compressed) return fail("brotli could not compress " + file.key);
    stored.push_back(DistFile{file.key, std::move(*compressed)});
  }
  const std::string source =
      tolvany::tools::generateTableSource(stored, tolvany::tools::scriptHashes(build.files));

  // Written beside the target and renamed, so an interrupted run leaves no half-written table.
  const fs::path partial = output.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << source;
    if (!out.flush()) return fail("cannot write " + partial.string());
  }
  std::error_code error;
  fs::rename(partial, output, error);
  if (error) return fail("cannot write " + output.string() + ": " + error.message());
  return 0;
}
