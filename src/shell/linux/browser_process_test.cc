/*
 * Tests the pieces behind the browser's protocol pipe and child process. The framer is fed
 * NUL-ended streams cut at arbitrary points, and Base64 is checked against fixed vectors. The
 * command queue is driven through a small non-blocking pipe, both until it drains and after its
 * reader is gone. Process start, wait and opener are checked by running short shell scripts,
 * written to a scratch folder, as the child.
 */
#include "shell/linux/browser_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/scratch_folder.h"
#include "support/test_names.h"

namespace tolvany::shell::linux_backend::detail {
namespace {

// One framer is fed each of chunks in order; messages lists what all feeds yield together, and
// leftOver is pendingBytes after the last chunk, e.g. 4 for the trailing {"a" of the unfinished
// case.
struct FramingCase {
  const char* description;
  std::vector<std::string> chunks;
  std::vector<std::string> messages;
  std::size_t leftOver;
};

// Lets gtest show a case by its description instead of dumping its fields.
void PrintTo(const FramingCase& row, std::ostream* os) { *os << row.description; }

class Framing : public ::testing::TestWithParam<FramingCase> {};

// Messages from every feed are collected, so one split over several chunks must come out once,
// from the feed that brings its NUL.
TEST_P(Framing, SplitsTheStreamAtEachNul) {
  MessageFramer framer;
  std::vector<std::string> messages;
  for (const auto& chunk : GetParam().chunks) {
    for (auto& message : framer.feed(chunk)) messages.push_back(std::move(message));
  }
  EXPECT_EQ(messages, GetParam().messages);
  EXPECT_EQ(framer.pendingBytes(), GetParam().leftOver);
}

using namespace std::string_literals;

// The s suffix makes std::string literals, which keep the embedded NULs; a plain C string would
// end at the first one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    ::testing::Values(
        FramingCase{"one whole message", {"{\"id\":1}\0"s}, {"{\"id\":1}"}, 0},
        FramingCase{"several in one read", {"{}\0[1]\0\"x\"\0"s}, {"{}", "[1]", "\"x\""}, 0},
        FramingCase{
            "one split over reads", {"{\"me", "thod\":", "\"a\"}\0"s}, {"{\"method\":\"a\"}"}, 0},
        FramingCase{"the end of one and the start of the next",
                    {"{\"a\":1}\0{\"b\""s, ":2}\0"s},
                    {"{\"a\":1}", "{\"b\":2}"},
                    0},
        FramingCase{"an unfinished message is kept", {"{}\0{\"a\""s}, {"{}"}, 4},
        FramingCase{"empty messages are messages", {"\0\0"s}, {"", ""}, 0},
        FramingCase{"an empty read changes nothing", {"{", "", "}\0"s}, {"{}"}, 0}),
    testing::NameByDescription());

// frame adds exactly one NUL and nothing else.
TEST(Framing, EndsEachCommandWithOneNul) {
  EXPECT_EQ(MessageFramer::frame("{\"id\":1}"), "{\"id\":1}\0"s);
}

class Base64 : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

// text starts with "{" so that the result also shows appendBase64 appends rather than replaces.
TEST_P(Base64, AppendsWithPadding) {
  const auto& [plain, encoded] = GetParam();
  std::string text = "{";
  appendBase64(text, {reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()});
  EXPECT_EQ(text, "{" + encoded);
}

// The test vectors of RFC 4648, and bytes that use the last two letters of the alphabet.
INSTANTIATE_TEST_SUITE_P(Vectors, Base64,
                         ::testing::Values(std::pair{""s, ""s}, std::pair{"f"s, "Zg=="s},
                                           std::pair{"fo"s, "Zm8="s}, std::pair{"foo"s, "Zm9v"s},
                                           std::pair{"foob"s, "Zm9vYg=="s},
                                           std::pair{"fooba"s, "Zm9vYmE="s},
                                           std::pair{"foobar"s, "Zm9vYmFy"s},
                                           std::pair{"\xfb\xff\xfe\0"s, "+//+AA=="s}));

// Reads what the pipe holds now.
void drain(int fd, std::string& into) {
  char buffer[4096];
  // Stops at the first read that returns 0 or fails; on the empty non-blocking pipe that is
  // EAGAIN.
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) into.append(buffer, got);
}

class CommandQueueBodies : public ::testing::TestWithParam<std::size_t> {};

// Through a pipe that takes 4 KiB at a time, so that writes stop in the middle of a command, of
// a chunk, and of a Base64 group.
TEST_P(CommandQueueBodies, WritesEachCommandWholeAndInOrderWithTheBodyInBase64) {
  // Non-blocking, so that writeTo comes back with WouldBlock instead of stalling when the small
  // pipe fills.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  std::vector<std::uint8_t> body(GetParam());
  // A varying pattern (3, 10, 17, … wrapping at 256), so a dropped or repeated byte changes the
  // expected text, unlike a body of zeros.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // Built as the queue must emit it: the body command's head, its Base64, its tail and then a NUL
  // the queue adds, since that push's tail carries none.
  std::string expected = "{\"a\":1}\0{\"body\":\""s;
  appendBase64(expected, body);
  expected += "\"}\0{\"b\":2}\0"s;

  CommandQueue queue;
  queue.push("{\"a\":1}\0"s);
  queue.push("{\"body\":\"", std::move(body), "\"}");
  queue.push("{\"b\":2}\0"s);
  std::string received;
  CommandQueue::Flush flush;
  int rounds = 0;
  // Writes and drains in turn; the 10,000-round cap ends a queue that never finishes. 800,000
  // bytes encode to 1,066,668 characters, some 260 rounds of 4 KiB.
  while ((flush = queue.writeTo(ends[1])) == CommandQueue::Flush::WouldBlock && ++rounds < 10'000)
    drain(ends[0], received);
  // The write that returned Done left bytes in the pipe that are still unread.
  drain(ends[0], received);
  EXPECT_EQ(flush, CommandQueue::Flush::Done);
  EXPECT_TRUE(queue.empty());
  // Lengths are compared apart, and equality through EXPECT_TRUE, so a failure does not print
  // strings of a megabyte.
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
  ::close(ends[0]);
  ::close(ends[1]);
}

// Around the chunk size, where a fault would drop, repeat or pad bytes in the middle.
constexpr std::size_t kChunk = CommandQueue::kBodyChunk;
// 0 gives an empty body field, 1 and 2 padding, the three around kChunk a chunk border, and 3 *
// kChunk + 2 three whole chunks then a padded one.
INSTANTIATE_TEST_SUITE_P(Sizes, CommandQueueBodies,
                         ::testing::Values(0, 1, 2, 3, kChunk - 1, kChunk, kChunk + 1,
                                           3 * kChunk + 2, 800'000));

TEST(CommandQueue, DropsWhatIsLeftOnceTheReaderIsGone) {
  ::signal(SIGPIPE, SIG_IGN);  // as the backend does: the write fails instead
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  ::close(ends[0]);
  CommandQueue queue;
  // More than two chunks of body, so much of the command is still unwritten when the failure
  // comes, and empty() must still hold afterwards.
  queue.push("x", std::vector<std::uint8_t>(100'000), "y");
  EXPECT_EQ(queue.writeTo(ends[1]), CommandQueue::Flush::Closed);
  EXPECT_TRUE(queue.empty());
  ::close(ends[1]);
}

using testing::ScratchFolder;

// Made executable with 0700 so it can be run directly; the path is returned so callers can name
// the script in one expression.
std::string writeScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0700);
  return path;
}

// Returns at end of stream, after ten seconds without data, or on a read error other than EAGAIN.
std::string readUntilEnd(int fd) {
  std::string text;
  char buffer[256];
  while (true) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 10'000) <= 0) break;  // bounded: the child answers at once
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EAGAIN) {
      break;
    }
  }
  return text;
}

// The same text readlink gives for a pipe under /proc, so the child's listing can be matched by
// inode.
std::string pipeName(int fd) {
  struct stat info {};
  ::fstat(fd, &info);
  return "pipe:[" + std::to_string(info.st_ino) + "]";
}

TEST(SpawnBrowser, GivesTheChildTheCommandPipeOnFd3AndTheAnswerPipeOnFd4Only) {
  // A stand-in browser that lists what its descriptors refer to, then answers every command
  // with itself.
  ScratchFolder scratch;
  // The listing goes to the file named by the first argument; exec cat then copies fd 3 to fd 4
  // until the command pipe ends.
  std::string fake = writeScript(scratch / "echo-browser",
                                 "for f in /proc/$$/fd/*; do\n"
                                 "  echo \"${f##*/} $(readlink \"$f\")\"\n"
                                 "done > \"$1\"\n"
                                 "exec cat <&3 >&4\n");
  std::string fdList = fake + ".fds";
  auto spawned = spawnBrowser({fake, fdList});
  ASSERT_TRUE(std::holds_alternative<BrowserProcess>(spawned))
      << std::get<Error>(spawned).description;
  auto process = std::get<BrowserProcess>(spawned);
  std::string commands = pipeName(process.commandFd);
  std::string answers = pipeName(process.answerFd);
  std::string command = MessageFramer::frame(R"({"id":1,"method":"Browser.getVersion"})");
  ASSERT_EQ(::write(process.commandFd, command.data(), command.size()),
            static_cast<ssize_t>(command.size()));
  ::close(process.commandFd);
  // Closing our command end gave cat end of input, so the answer pipe ends after the echo, which
  // includes the framed NUL.
  EXPECT_EQ(readUntilEnd(process.answerFd), command);
  ::close(process.answerFd);
  auto status = waitForExit(process.pid, std::chrono::seconds(10));
  ASSERT_TRUE(status);
  EXPECT_EQ(describeWaitStatus(*status), "exit status 0");

  // Each pipe reaches the child once, on its own fd, and no other copy leaks.
  std::ifstream listing(fdList);
  std::vector<std::string> pipeFds;
  std::string fd;
  std::string target;
  // Only lines naming one of the two pipes are kept, so a copy left on any other descriptor shows
  // up as an extra entry.
  while (listing >> fd >> target) {
    if (target == commands || target == answers) pipeFds.push_back(fd + " " + target);
  }
  EXPECT_EQ(pipeFds, (std::vector<std::string>{"3 " + commands, "4 " + answers}));
}

TEST(SpawnBrowser, SendsTheBrowsersOutputAndErrorToTheGivenFile) {
  ScratchFolder scratch;
  std::string fake =
      writeScript(scratch / "chatty-browser", "echo 'on the output'\necho 'on the error' >&2\n");
  std::string log = scratch / "browser.log";
  // Opened close-on-exec, so the child gets the log only if spawnBrowser places it on its fds 1
  // and 2 itself.
  int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(logFd, 0);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // With our own output and error captured, anything the child wrote there would show in ourOutput
  // or ourError.
  auto spawned = spawnBrowser({fake}, logFd);
  ASSERT_TRUE(std::holds_alternative<BrowserProcess>(spawned))
      << std::get<Error>(spawned).description;
  auto process = std::get<BrowserProcess>(spawned);
  // The child is waited for before reading the log, so both of its lines are in it.
  auto status = waitForExit(process.pid, std::chrono::seconds(10));
  std::string ourError = ::testing::internal::GetCapturedStderr();
  std::string ourOutput = ::testing::internal::GetCapturedStdout();
  ::close(logFd);
  ::close(process.commandFd);
  ::close(process.answerFd);
  ASSERT_TRUE(status);
  std::ifstream file(log);
  std::stringstream contents;
  contents << file.rdbuf();
  EXPECT_EQ(contents.str(), "on the output\non the error\n");
  EXPECT_EQ(ourError, "");
  EXPECT_EQ(ourOutput, "");
}

TEST(SpawnBrowser, ReportsABrowserThatCannotBeStarted) {
  // A failed exec comes back as an Error whose text carries the system's reason.
  auto spawned = spawnBrowser({"/nonexistent/chromium"});
  ASSERT_TRUE(std::holds_alternative<Error>(spawned));
  EXPECT_EQ(std::get<Error>(spawned).description,
            "cannot start /nonexistent/chromium: No such file or directory");
}

TEST(WaitForExit, GivesUpAfterItsTimeOnAChildThatRuns) {
  ScratchFolder scratch;
  std::string sleeper = writeScript(scratch / "sleeper", "exec sleep 60\n");
  auto spawned = spawnBrowser({sleeper});
  ASSERT_TRUE(std::holds_alternative<BrowserProcess>(spawned));
  auto process = std::get<BrowserProcess>(spawned);
  // A 50 ms wait on a child that sleeps 60 seconds must come back empty; the child is then killed
  // and reaped.
  EXPECT_EQ(waitForExit(process.pid, std::chrono::milliseconds(50)), std::nullopt);
  ::kill(process.pid, SIGKILL);
  auto status = waitForExit(process.pid, std::chrono::seconds(10));
  ASSERT_TRUE(status);
  EXPECT_EQ(describeWaitStatus(*status), "signal 9 (SIGKILL)");
  ::close(process.commandFd);
  ::close(process.answerFd);
}

TEST(RunOpener, HandsTheAddressOverAsOneArgumentWithoutAShell) {
  ScratchFolder scratch;
  std::string record = scratch / "arguments";
  std::string opener =
      writeScript(scratch / "opener", "printf '%s\\n' \"$#\" \"$1\" > \"" + record + "\"\n");
  // Shell syntax in the address: had it passed through a shell, $(...) would run and the quotes,
  // space and ; would split it, so $# would not be 1.
  std::string address = "https://a.example/?q=1&r=$(touch /tmp/x) 'b' \"c\";d";
  EXPECT_EQ(runOpener(opener, address), std::nullopt);
  std::ifstream recorded(record);
  std::string count;
  std::string received;
  std::getline(recorded, count);
  std::getline(recorded, received);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(received, address);
}

TEST(RunOpener, ReportsAFailedOpenerAndAMissingOne) {
  ScratchFolder scratch;
  std::string failing = writeScript(scratch / "failing-opener", "exit 4\n");
  auto failed = runOpener(failing, "https://a.example/");
  ASSERT_TRUE(failed);
  // A non-zero exit is reported with the command, the address and the wait status.
  EXPECT_EQ(failed->description, failing + " could not open https://a.example/: exit status 4");

  // A name that is on no PATH entry fails at start, with the system's reason.
  auto missing = runOpener("tolvany-no-such-opener", "https://a.example/");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->description, "cannot start tolvany-no-such-opener: No such file or directory");
}

}  // namespace
}  // namespace tolvany::shell::linux_backend::detail
