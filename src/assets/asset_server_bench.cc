// Prints the time to answer one request for the stored script bundle (lookup, brotli decode,
// content type) beside the time the Debian `brotli` command needs to decode the same stored
// bytes, and the ratio of the two.
//
// Method: the command's time is the wall-clock time from spawning `brotli -d -c FILE` (output
// to /dev/null) until it has exited, averaged by the benchmark library over many runs. It
// includes starting the process, since that is part of what using the command costs. The
// start-up alone (`brotli --version`) is measured too, and a second ratio leaves it out, which
// compares the two decoders themselves.
//
// First it prints each stored file's plain and stored size, the figures the bundle's size
// budget is checked against.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "assets/asset_server.h"
#include "assets/stored_assets.h"

extern char** environ;

namespace {

using tolvany::assets::StoredAssets;

struct Bundle {
  std::string key;
  std::vector<std::uint8_t> stored;
  std::string storedFile;  // the stored bytes written out for the command
};

const Bundle& bundle() {
  static const Bundle* const instance = [] {
    auto* found = new Bundle;
    tolvany::assets::builtInStoredAssets().iterate(
        [&](std::string_view key, std::span<const std::uint8_t> stored) {
          if (key.starts_with("/assets/index-") && key.ends_with(".js")) {
            found->key = key;
            found->stored.assign(stored.begin(), stored.end());
          }
        });
    char path[] = "/tmp/tolvany-bundle-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd >= 0) {
      const ssize_t written = ::write(fd, found->stored.data(), found->stored.size());
      ::close(fd);
      if (written == static_cast<ssize_t>(found->stored.size())) found->storedFile = path;
    }
    return found;
  }();
  return *instance;
}

// Runs the command with its output thrown away; its exit status, or -1 when it cannot start.
int runCommand(std::vector<std::string> arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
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

void BrotliCommandDecode(benchmark::State& state) {
  if (bundle().storedFile.empty()) return state.SkipWithError("no stored bundle file");
  for (auto _ : state) {
    if (runCommand({"brotli", "-d", "-c", bundle().storedFile}) != 0) {
      return state.SkipWithError("`brotli -d -c` failed (is the brotli package installed?)");
    }
  }
}
BENCHMARK(BrotliCommandDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BrotliCommandStartUp(benchmark::State& state) {
  for (auto _ : state) {
    if (runCommand({"brotli", "--version"}) != 0) return state.SkipWithError("no brotli");
  }
}
BENCHMARK(BrotliCommandStartUp)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints as usual and keeps each benchmark's mean wall time in milliseconds.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// Each stored file's size as served (decoded) and as stored (brotli), and the totals.
void printStoredSizes() {
  const StoredAssets assets = tolvany::assets::builtInStoredAssets();
  std::size_t plainTotal = 0;
  std::size_t storedTotal = 0;
  std::printf("%-40s %10s %10s\n", "stored file", "plain", "stored");
  assets.iterate([&](std::string_view key, std::span<const std::uint8_t> stored) {
    const std::string address = std::string(tolvany::assets::kPageOrigin) + std::string(key);
    const std::size_t plain = tolvany::assets::answerRequest(assets, address).body.size();
    plainTotal += plain;
    storedTotal += stored.size();
    std::printf("%-40.*s %10zu %10zu\n", static_cast<int>(key.size()), key.data(), plain,
                stored.size());
  });
  std::printf("%-40s %10zu %10zu\n\n", "total", plainTotal, storedTotal);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  printStoredSizes();
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();
  if (!bundle().storedFile.empty()) ::unlink(bundle().storedFile.c_str());

  const auto answer = recorder.times.find("AnswerBundleRequest");
  const auto command = recorder.times.find("BrotliCommandDecode/real_time");
  const auto startUp = recorder.times.find("BrotliCommandStartUp/real_time");
  if (answer == recorder.times.end() || command == recorder.times.end()) return 0;
  std::printf("\nstored bundle %s: %zu bytes stored\n", bundle().key.c_str(),
              bundle().stored.size());
  std::printf("answer one request (lookup + decode): %8.3f ms\n", answer->second);
  std::printf("brotli -d -c on the stored bytes:      %8.3f ms", command->second);
  if (startUp != recorder.times.end()) {
    std::printf("  (of which starting the command: ~%.3f ms)", startUp->second);
  }
  std::printf("\nratio answer / command:                %8.2f\n", answer->second / command->second);
  // The fairer comparison of the two decoders leaves out the command's own start.
  if (startUp != recorder.times.end() && command->second > startUp->second) {
    std::printf("ratio answer / (command - its start):  %8.2f\n",
                answer->second / (command->second - startUp->second));
  }
  return 0;
}
