// Fuzzes the stored bytes: a table whose page is the input. An input that is one complete
// brotli stream (checked against libbrotli's own decode through its other output interface) is
// served as its plain bytes; anything else is a miss, which for the page is the 500 answer.

#include <brotli/decode.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "assets/asset_server.h"
#include "assets/stored_assets.h"

namespace {

// Larger plain results are skipped: a few kilobytes of brotli can describe gigabytes.
constexpr std::size_t kPlainLimit = 16 << 20;

struct Reference {
  bool skipped = false;
  std::optional<std::vector<std::uint8_t>> plain;  // none: not one complete stream
};

// The whole input at once, taking output from the decoder's own buffer.
Reference referenceDecode(const std::uint8_t* data, std::size_t size) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  Reference reference;
  std::vector<std::uint8_t> plain;
  std::size_t availIn = size;
  const std::uint8_t* nextIn = data;
  for (;;) {
    std::size_t availOut = 0;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder, &availIn, &nextIn, &availOut, nullptr, nullptr);
    while (BrotliDecoderHasMoreOutput(decoder)) {
      std::size_t taken = 0;
      const std::uint8_t* out = BrotliDecoderTakeOutput(decoder, &taken);
      plain.insert(plain.end(), out, out + taken);
    }
    if (plain.size() > kPlainLimit) {
      reference.skipped = true;
      break;
    }
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (availIn == 0) reference.plain = std::move(plain);
      break;
    }
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
  }
  BrotliDecoderDestroyInstance(decoder);
  return reference;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Reference reference = referenceDecode(data, size);
  if (reference.skipped) return -1;  // not worth keeping in the corpus

  // The stored bytes in a buffer of their own size, so that any read past them is caught.
  const std::vector<std::uint8_t> stored(data, data + size);
  const tolvany::assets::StoredEntry entries[] = {{"/index.html", stored}};
  const tolvany::assets::StoredAssets assets(entries, {});
  const tolvany::assets::AssetAnswer answer =
      tolvany::assets::answerRequest(assets, std::string(tolvany::assets::kPageOrigin) + "/");

  check(!answer.headers.empty() && answer.headers[0].first == "Access-Control-Allow-Origin");
  if (reference.plain) {
    check(answer.status == 200);
    check(answer.body == *reference.plain);
  } else {
    check(answer.status == 500);
    const std::string body(answer.body.begin(), answer.body.end());
    check(body == "asset not found: index.html");
  }
  return 0;
}
