// First a size report: every stored file's plain and stored (brotli) size, the figures the
// bundle's size budget is checked against. Then the time to answer one request for the stored
// script bundle (lookup, brotli decode, content type) beside libbrotli's one-shot decode of the
// same stored bytes into a fresh buffer of the known plain size, and the ratio of the two.
//
// The one-shot decode is the floor for any answer: it knows the plain size up front, so it
// writes once into one buffer. The answer has to find the size as it goes.

#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_server.h"
#include "assets/stored_assets.h"

namespace {

using tolvany::assets::StoredAssets;

struct StoredFile {
  std::string key;
  std::vector<std::uint8_t> stored;
  std::size_t plainSize = 0;
};

const std::vector<StoredFile>& storedFiles() {
  static const auto* const files = [] {
    auto* found = new std::vector<StoredFile>;
    const StoredAssets assets = tolvany::assets::builtInStoredAssets();
    assets.iterate([&](std::string_view key, std::span<const std::uint8_t> stored) {
      const auto plain = assets.get(key);
      found->push_back(
          {std::string(key), {stored.begin(), stored.end()}, plain ? plain->size() : 0});
    });
    return found;
  }();
  return *files;
}

const StoredFile& bundle() {
  static const StoredFile* const found = [] {
    for (const StoredFile& file : storedFiles()) {
      if (file.key.starts_with("/assets/index-") && file.key.ends_with(".js")) return &file;
    }
    std::fprintf(stderr, "no stored bundle\n");
    std::abort();
  }();
  return *found;
}

void AnswerBundleRequest(benchmark::State& state) {
  const StoredAssets assets = tolvany::assets::builtInStoredAssets();
  const std::string address = std::string(tolvany::assets::kPageOrigin) + bundle().key;
  for (auto _ : state) {
    tolvany::assets::AssetAnswer answer = tolvany::assets::answerRequest(assets, address);
    benchmark::DoNotOptimize(answer.body.data());
  }
}
BENCHMARK(AnswerBundleRequest)->Unit(benchmark::kMillisecond);

void OneShotBundleDecode(benchmark::State& state) {
  const StoredFile& file = bundle();
  for (auto _ : state) {
    // A fresh buffer each time, as an answer gets one; left uninitialised, as the decoder
    // writes every byte.
    std::unique_ptr<std::uint8_t[]> plain(new std::uint8_t[file.plainSize]);
    std::size_t size = file.plainSize;
    if (BrotliDecoderDecompress(file.stored.size(), file.stored.data(), &size, plain.get()) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        size != file.plainSize) {
      return state.SkipWithError("the one-shot decode failed");
    }
    benchmark::DoNotOptimize(plain.get());
  }
}
BENCHMARK(OneShotBundleDecode)->Unit(benchmark::kMillisecond);

// The two side by side, robust to a machine whose load changes while it runs: rounds that
// each time a batch of answers and then a batch of one-shot decodes, in CPU time of this
// thread (page faults included). The medians over the rounds are printed, and the median of
// the rounds' ratios. Both run in the same heap: how many fresh pages a call touches depends
// on when the C library gives freed memory back to the system, which the larger footprint of
// either side decides for both.
struct Paired {
  double answerMs = 0;
  double oneShotMs = 0;
  double ratio = 0;
  double answerFaults = 0;  // page faults per call, medians too
  double oneShotFaults = 0;
};

long pageFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

double threadCpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Paired measurePaired(int rounds, int batch) {
  const StoredAssets assets = tolvany::assets::builtInStoredAssets();
  const std::string address = std::string(tolvany::assets::kPageOrigin) + bundle().key;
  const StoredFile& file = bundle();
  std::vector<double> answers, oneShots, ratios, answerFaults, oneShotFaults;
  for (int round = 0; round < rounds; ++round) {
    long faults = pageFaults();
    double start = threadCpuMs();
    for (int i = 0; i < batch; ++i) {
      tolvany::assets::AssetAnswer answer = tolvany::assets::answerRequest(assets, address);
      benchmark::DoNotOptimize(answer.body.data());
    }
    const double answerMs = (threadCpuMs() - start) / batch;
    answerFaults.push_back(static_cast<double>(pageFaults() - faults) / batch);
    faults = pageFaults();
    start = threadCpuMs();
    for (int i = 0; i < batch; ++i) {
      std::unique_ptr<std::uint8_t[]> plain(new std::uint8_t[file.plainSize]);
      std::size_t size = file.plainSize;
      BrotliDecoderDecompress(file.stored.size(), file.stored.data(), &size, plain.get());
      benchmark::DoNotOptimize(plain.get());
    }
    const double oneShotMs = (threadCpuMs() - start) / batch;
    oneShotFaults.push_back(static_cast<double>(pageFaults() - faults) / batch);
    answers.push_back(answerMs);
    oneShots.push_back(oneShotMs);
    ratios.push_back(answerMs / oneShotMs);
  }
  return {median(answers), median(oneShots), median(ratios), median(answerFaults),
          median(oneShotFaults)};
}

// Each stored file's size as served (decoded) and as stored (brotli), and the totals.
void printStoredSizes() {
  std::printf("%-40s %10s %10s %7s\n", "stored file", "plain", "stored", "ratio");
  std::size_t plainTotal = 0;
  std::size_t storedTotal = 0;
  for (const StoredFile& file : storedFiles()) {
    std::printf("%-40s %10zu %10zu %6.1f%%\n", file.key.c_str(), file.plainSize, file.stored.size(),
                100.0 * file.stored.size() / file.plainSize);
    plainTotal += file.plainSize;
    storedTotal += file.stored.size();
  }
  std::printf("%-40s %10zu %10zu %6.1f%%\n\n", "total", plainTotal, storedTotal,
              100.0 * storedTotal / plainTotal);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  printStoredSizes();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const Paired paired = measurePaired(/*rounds=*/41, /*batch=*/50);
  std::printf("\nstored bundle %s: %zu bytes stored, %zu plain\n", bundle().key.c_str(),
              bundle().stored.size(), bundle().plainSize);
  std::printf("side by side, median of 41 rounds of 50 each, CPU time of the thread:\n");
  std::printf("  answer one request (lookup + decode + type): %8.3f ms, %5.0f page faults\n",
              paired.answerMs, paired.answerFaults);
  std::printf("  libbrotli one-shot decode, fresh buffer:     %8.3f ms, %5.0f page faults\n",
              paired.oneShotMs, paired.oneShotFaults);
  std::printf("  ratio answer / one-shot:                     %8.2f\n", paired.ratio);
  return 0;
}
