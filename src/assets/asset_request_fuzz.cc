// Fuzzes the asset server with arbitrary request addresses against the real stored front end:
// every answer is 200 with the origin header, a content type and one stored file's plain bytes
// (a 500 needs a stored page that does not decode, which this table has not), and nothing is
// read outside the table (AddressSanitizer).

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "assets/asset_server.h"
#include "assets/stored_assets.h"

namespace {

using tolvany::assets::AssetAnswer;
using tolvany::assets::StoredAssets;

struct Table {
  StoredAssets assets = tolvany::assets::builtInStoredAssets();
  std::set<std::vector<std::uint8_t>> plainFiles;
  Table() {
    assets.iterate([&](std::string_view key, std::span<const std::uint8_t>) {
      plainFiles.insert(assets.get(key).value());
    });
  }
};

void check(bool condition) {
  if (!condition) std::abort();
}

void checkAnswer(const Table& table, const AssetAnswer& answer) {
  check(answer.status == 200);
  check(answer.headers.size() == 2);
  check(answer.headers[0].first == "Access-Control-Allow-Origin");
  check(answer.headers[0].second == tolvany::assets::kPageOrigin);
  check(answer.headers[1].first == "Content-Type" && !answer.headers[1].second.empty());
  check(table.plainFiles.contains(answer.body));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Table table;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The input as a whole address, and as a path on the page origin.
  checkAnswer(table, tolvany::assets::answerRequest(table.assets, input));
  const std::string onOrigin = std::string(tolvany::assets::kPageOrigin) + std::string(input);
  checkAnswer(table, tolvany::assets::answerRequest(table.assets, onOrigin));
  return 0;
}
