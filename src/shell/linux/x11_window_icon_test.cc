// Needs an X server: run under tests/host/with_xvfb.sh.

#include "shell/linux/x11_window_icon.h"

// GoogleTest first: Xlib's headers define macros (None, Bool, ...) that clash with its names.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on
#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tolvany::shell::linux_backend {
namespace {

using Values = std::vector<std::uint32_t>;

constexpr pid_t kBrowser = 4242;

// Two pixels: red 0x11, green 0x22, blue 0x33, alpha 0x44; then an opaque pink.
const app::IconImage kIcon{{0x11, 0x22, 0x33, 0x44, 0xff, 0x00, 0x80, 0xff}, 2, 1};
const Values kIconProperty = {2, 1, 0x44112233, 0xffff0080};
const Values kForeignIcon = {1, 1, 0xff00ff00};

// A second client of the same X server, in the browser's place: it makes top-level windows and
// names them and their icons.
class Client {
 public:
  Client() : display_(XOpenDisplay(nullptr)) {}
  ~Client() {
    if (display_) XCloseDisplay(display_);
  }
  bool connected() const { return display_ != nullptr; }

  ::Window makeWindow() {
    ::Window window =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
    XFlush(display_);
    return window;
  }
  void setCardinals(::Window window, const char* name, const Values& values) {
    std::vector<long> longs(values.begin(), values.end());
    XChangeProperty(display_, window, atom(name), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(longs.data()),
                    static_cast<int>(longs.size()));
    XFlush(display_);
  }
  Values cardinals(::Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Values values;
    if (XGetWindowProperty(display_, window, atom(name), 0, 1 << 16, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data) == Success &&
        data && format == 32) {
      const long* longs = reinterpret_cast<const long*>(data);
      values.assign(longs, longs + items);
    }
    if (data) XFree(data);
    return values;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }
  Display* display_;
};

// Lets the watcher handle what arrives until `done` holds, for at most ten seconds.
bool handleUntil(X11WindowIcon& watcher, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    watcher.handleEvents();
    if (done()) return true;
    pollfd entry{watcher.fd(), POLLIN, 0};
    ::poll(&entry, 1, 20);
  }
  return done();
}

class X11WindowIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run this test under with_xvfb.sh";
    ASSERT_TRUE(client.connected());
    watcher = X11WindowIcon::watch(kIcon);
    ASSERT_TRUE(watcher);
    watcher->setOwner(kBrowser);
  }

  Client client;
  std::unique_ptr<X11WindowIcon> watcher;
};

TEST_F(X11WindowIconTest, GivesTheBrowsersWindowTheIconAndGivesItBackWhenReplaced) {
  ::Window window = client.makeWindow();
  client.setCardinals(window, "_NET_WM_PID", {kBrowser});
  client.setCardinals(window, "_NET_WM_ICON", kForeignIcon);
  auto holdsIcon = [&] { return client.cardinals(window, "_NET_WM_ICON") == kIconProperty; };
  ASSERT_TRUE(handleUntil(*watcher, holdsIcon));

  // The browser sets its own icon again, as it does when its page's icon changes.
  client.setCardinals(window, "_NET_WM_ICON", kForeignIcon);
  EXPECT_TRUE(handleUntil(*watcher, holdsIcon));
}

TEST_F(X11WindowIconTest, WaitsForAWindowToBeNamedTheBrowsersAndLeavesOthersAlone) {
  ::Window later = client.makeWindow();
  client.setCardinals(later, "_NET_WM_ICON", kForeignIcon);
  ::Window other = client.makeWindow();
  client.setCardinals(other, "_NET_WM_PID", {kBrowser + 1});
  client.setCardinals(other, "_NET_WM_ICON", kForeignIcon);
  ::Window unnamed = client.makeWindow();
  client.setCardinals(unnamed, "_NET_WM_ICON", kForeignIcon);

  client.setCardinals(later, "_NET_WM_PID", {kBrowser});
  ASSERT_TRUE(handleUntil(
      *watcher, [&] { return client.cardinals(later, "_NET_WM_ICON") == kIconProperty; }));
  // The watcher has handled everything about the other windows before the last naming.
  EXPECT_EQ(client.cardinals(other, "_NET_WM_ICON"), kForeignIcon);
  EXPECT_EQ(client.cardinals(unnamed, "_NET_WM_ICON"), kForeignIcon);
}

TEST(X11WindowIconWithoutDisplay, IsNone) {
  std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::setenv("DISPLAY", "/nonexistent/x11-display:0", 1);
  EXPECT_EQ(X11WindowIcon::watch(kIcon), nullptr);
  ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace tolvany::shell::linux_backend
