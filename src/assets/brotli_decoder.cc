#include "assets/brotli_decoder.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace tolvany::assets::detail {
namespace {

// libbrotli's memory. A decoder's largest block by far is its window (the plain size rounded up
// to a power of two: a mebibyte for the script bundle). Made afresh for every decode, it is
// fresh pages whenever the C library has given the last one back to the system, which glibc
// does as soon as the heap's free top passes its trim threshold. So the last large block a
// decode frees is kept for the next decode on the same thread, which asks for exactly that
// size when it decodes the same file. One block per thread, no larger than the largest window
// a stream may ask for (16 MiB), freed when the thread ends; smaller blocks stay in the C
// library's heap anyway.
constexpr std::size_t kKeptBlockMin = 64 * 1024;

// Every block starts with its size, so that a freed block can be kept and matched.
struct alignas(std::max_align_t) BlockHeader {
  std::size_t size;
};

struct KeptBlock {
  BlockHeader* block = nullptr;
  ~KeptBlock() { std::free(block); }
};
thread_local KeptBlock kept;

// Only an exact match is reused, so a sanitizer still sees every byte past the request.
void* allocateBlock(void* /*opaque*/, std::size_t size) {
  if (kept.block != nullptr && kept.block->size == size) {
    return std::exchange(kept.block, nullptr) + 1;
  }
  if (size > std::numeric_limits<std::size_t>::max() - sizeof(BlockHeader)) return nullptr;
  auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (block == nullptr) return nullptr;  // the decoder reports an allocation failure
  block->size = size;
  return block + 1;
}

void freeBlock(void* /*opaque*/, void* address) {
  if (address == nullptr) return;
  BlockHeader* block = static_cast<BlockHeader*>(address) - 1;
  if (block->size >= kKeptBlockMin) std::swap(block, kept.block);
  std::free(block);
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

bool isAllocationFailure(BrotliDecoderErrorCode code) {
  return code <= BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MODES &&
         code >= BROTLI_DECODER_ERROR_ALLOC_BLOCK_TYPE_TREES;
}

// Reads a brotli stream's bits, least significant first (RFC 7932, section 2).
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // The next `count` bits as a number; none past the end.
  std::optional<std::uint32_t> read(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++position_) {
      if (position_ / 8 >= bytes_.size()) return std::nullopt;
      value |= static_cast<std::uint32_t>((bytes_[position_ / 8] >> (position_ % 8)) & 1) << i;
    }
    return value;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// Makes room for `more` bytes after `plain`: the size the stream announces when that is enough,
// else twice the capacity. Growing once to the plain size saves the copies and the fresh pages
// of every buffer between.
void makeRoom(std::vector<std::uint8_t>& plain, std::size_t more,
              std::optional<std::size_t> announced) {
  const std::size_t needed = plain.size() + more;
  if (needed <= plain.capacity()) return;
  if (announced && *announced >= needed) {
    plain.reserve(*announced);
  } else {
    plain.reserve(std::max(needed, 2 * plain.capacity()));
  }
}

}  // namespace

std::optional<std::size_t> announcedPlainSize(std::span<const std::uint8_t> stored) {
  BitReader bits(stored);
  // The window size: 1, 4 or 7 bits; its value does not matter here.
  auto wide = bits.read(1);
  if (!wide) return std::nullopt;
  if (*wide == 1) {
    auto large = bits.read(3);
    if (!large) return std::nullopt;
    if (*large == 0 && !bits.read(3)) return std::nullopt;
  }
  // The first meta-block's header: ISLAST, ISLASTEMPTY, MNIBBLES, MLEN - 1.
  auto last = bits.read(1);
  if (!last || *last == 0) return std::nullopt;  // more meta-blocks follow
  auto empty = bits.read(1);
  if (!empty) return std::nullopt;
  if (*empty == 1) return 0;
  auto nibbles = bits.read(2);
  if (!nibbles || *nibbles == 3) return std::nullopt;  // a metadata block
  auto lengthLessOne = bits.read(4 * static_cast<int>(*nibbles + 4));
  if (!lengthLessOne) return std::nullopt;
  return std::size_t{*lengthLessOne} + 1;
}

std::optional<std::vector<std::uint8_t>> decodeBrotli(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(allocateBlock, freeBlock, nullptr));
  if (!decoder) throw std::bad_alloc();

  const std::optional<std::size_t> announced = announcedPlainSize(stored);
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
    makeRoom(plain, produced, announced);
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
