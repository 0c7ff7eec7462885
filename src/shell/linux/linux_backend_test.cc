/*
 * Tests two backend behaviours: creating the event loop is refused on any thread but the main one,
 * and openAddress runs the configured opener with the address as its sole argument. The opener's
 * outcome arrives through the callback on a thread other than the caller's. The opener here is a
 * shell script written into a temporary folder, so the test can read back what it received and
 * choose its exit status.
 */
#include "shell/linux/linux_backend.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace tolvany::shell::linux_backend {
namespace {

TEST(EventLoop, IsCreatedOnTheMainThreadOnly) {
  LinuxBackend elsewhere;
  std::optional<Error> refused;
  std::thread([&] { refused = elsewhere.createEventLoop(); }).join();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->description, "the event loop must be created on the main thread");

  LinuxBackend here;
  EXPECT_EQ(here.createEventLoop(), std::nullopt);
}

TEST(OpenAddress, StartsTheOpenerWithTheAddressOnAWorkerAndReportsTheOutcome) {
  char pattern[] = "/tmp/tolvany-open-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string folder = pattern;
  std::string opener = folder + "/opener";
  // The script writes its first argument to "opened" and exits 1 only when that argument is
  // "fail", so one script covers both outcomes.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << folder
                        << "/opened\"\n[ \"$1\" != fail ]\n";
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  LinuxBackend backend({.openCommand = opener});

  struct Outcome {
    std::optional<Error> error;
    std::thread::id thread;
  };
  auto open = [&](const std::string& address) {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<Outcome> outcome;
    backend.openAddress(address, [&](std::optional<Error> error) {
      std::lock_guard lock(mutex);
      outcome = Outcome{std::move(error), std::this_thread::get_id()};
      arrived.notify_one();
    });
    std::unique_lock lock(mutex);
    // Waits up to 30 seconds; with no callback by then, the outcome becomes a "no answer" error.
    EXPECT_TRUE(
        arrived.wait_for(lock, std::chrono::seconds(30), [&] { return outcome.has_value(); }));
    return outcome.value_or(Outcome{Error{"no answer"}, {}});
  };

  // The space and query check that the address reaches the script unsplit, as one argument.
  auto opened = open("https://a.example/path?q=1 2");
  EXPECT_EQ(opened.error, std::nullopt);
  EXPECT_NE(opened.thread, std::this_thread::get_id());
  std::ifstream received(folder + "/opened");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(received), {}),
            "https://a.example/path?q=1 2");

  auto failed = open("fail");
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->description, opener + " could not open fail: exit status 1");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tolvany::shell::linux_backend
