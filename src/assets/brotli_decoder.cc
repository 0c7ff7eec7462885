#include "assets/brotli_decoder.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>

namespace tolvany::assets::detail {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

bool isAllocationFailure(BrotliDecoderErrorCode code) {
  return code <= BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MODES &&
         code >= BROTLI_DECODER_ERROR_ALLOC_BLOCK_TYPE_TREES;
}

// Makes room for `more` bytes after `plain`, whose first capacity was the stored size. Text
// compresses about four to one, so the first growth goes straight to four times that capacity
// and later ones double: a typical file needs one growth copy instead of one per doubling, and
// the pages of the buffers it skips are never touched.
void makeRoom(std::vector<std::uint8_t>& plain, std::size_t more, std::size_t storedSize) {
  const std::size_t needed = plain.size() + more;
  if (needed <= plain.capacity()) return;
  const std::size_t factor = plain.capacity() <= storedSize ? 4 : 2;
  plain.reserve(std::max(needed, factor * plain.capacity()));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decodeBrotli(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) throw std::bad_alloc();

  std::vector<std::uint8_t> plain;
  plain.reserve(stored.size());
  std::array<std::uint8_t, kDecodeBufferSize> output;

  // The input is handed over in windows of at most kDecodeBufferSize bytes. The stored bytes
  // are read-only and stay put, so each window points into them instead of being copied.
  std::size_t offered = 0;
  const std::uint8_t* nextIn = stored.data();
  std::size_t availIn = 0;
  for (;;) {
    if (availIn == 0 && offered < stored.size()) {
      nextIn = stored.data() + offered;
      availIn = std::min(kDecodeBufferSize, stored.size() - offered);
      offered += availIn;
    }
    std::uint8_t* nextOut = output.data();
    std::size_t availOut = output.size();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &availIn, &nextIn, &availOut, &nextOut, nullptr);
    const auto produced = static_cast<std::size_t>(nextOut - output.data());
    makeRoom(plain, produced, stored.size());
    plain.insert(plain.end(), output.data(), nextOut);

    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // The stream is complete; bytes after it mean the stored value is not one clean stream.
        if (availIn != 0 || offered != stored.size()) return std::nullopt;
        return plain;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The decoder asks for more only after using up what it was given.
        if (availIn != 0 || offered == stored.size()) return std::nullopt;  // ends early
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        if (isAllocationFailure(BrotliDecoderGetErrorCode(decoder.get()))) throw std::bad_alloc();
        return std::nullopt;
    }
  }
}

}  // namespace tolvany::assets::detail
