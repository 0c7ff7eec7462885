// Needs an X server: run under tests/host/with_xvfb.sh.

#include "shell/linux/x11_window_keeper.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
  Client() : connection_(xcb_connect(nullptr, &screenNumber_)) {}
  ~Client() { xcb_disconnect(connection_); }
  bool connected() const { return !xcb_connection_has_error(connection_); }

  xcb_window_t makeWindow() {
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber_; ++i) xcb_screen_next(&screens);
    xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 10, 10,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(connection_);
    return window;
  }
  void setCardinals(xcb_window_t window, const char* name, const Values& values,
                    xcb_atom_t type = XCB_ATOM_CARDINAL) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(name), type, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
    xcb_flush(connection_);
  }
  Values cardinals(xcb_window_t window, const char* name, xcb_atom_t type = XCB_ATOM_CARDINAL) {
    auto cookie = xcb_get_property(connection_, 0, window, atom(name), type, 0, 1 << 16);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    Values values;
    if (reply && reply->format == 32) {
      const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
      values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto cookie =
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }
  int screenNumber_ = 0;
  xcb_connection_t* connection_;
};

// Lets the watcher handle what arrives until `done` holds, for at most ten seconds.
bool handleUntil(X11WindowKeeper& watcher, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    watcher.handleEvents();
    if (done()) return true;
    pollfd entry{watcher.fd(), POLLIN, 0};
    ::poll(&entry, 1, 20);
  }
  return done();
}

class X11WindowKeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run this test under with_xvfb.sh";
    ASSERT_TRUE(client.connected());
    watcher = X11WindowKeeper::watch(kIcon, kBrowser);
    ASSERT_TRUE(watcher);
  }

  Client client;
  std::unique_ptr<X11WindowKeeper> watcher;
};

TEST_F(X11WindowKeeperTest, GivesTheBrowsersWindowTheIconAndGivesItBackWhenReplaced) {
  xcb_window_t window = client.makeWindow();
  client.setCardinals(window, "_NET_WM_PID", {kBrowser});
  client.setCardinals(window, "_NET_WM_ICON", kForeignIcon);
  auto holdsIcon = [&] { return client.cardinals(window, "_NET_WM_ICON") == kIconProperty; };
  ASSERT_TRUE(handleUntil(*watcher, holdsIcon));

  // The browser sets its own icon again, as it does when its page's icon changes.
  client.setCardinals(window, "_NET_WM_ICON", kForeignIcon);
  EXPECT_TRUE(handleUntil(*watcher, holdsIcon));
}

TEST_F(X11WindowKeeperTest, WaitsForAWindowToBeNamedTheBrowsersAndLeavesOthersAlone) {
  xcb_window_t later = client.makeWindow();
  client.setCardinals(later, "_NET_WM_ICON", kForeignIcon);
  xcb_window_t other = client.makeWindow();
  client.setCardinals(other, "_NET_WM_PID", {kBrowser + 1});
  client.setCardinals(other, "_NET_WM_ICON", kForeignIcon);
  xcb_window_t unnamed = client.makeWindow();
  client.setCardinals(unnamed, "_NET_WM_ICON", kForeignIcon);

  client.setCardinals(later, "_NET_WM_PID", {kBrowser});
  ASSERT_TRUE(handleUntil(
      *watcher, [&] { return client.cardinals(later, "_NET_WM_ICON") == kIconProperty; }));
  // The watcher has handled everything about the other windows before the last naming.
  EXPECT_EQ(client.cardinals(other, "_NET_WM_ICON"), kForeignIcon);
  EXPECT_EQ(client.cardinals(unnamed, "_NET_WM_ICON"), kForeignIcon);
}

TEST(X11WindowKeeperStartingLate, GivesTheIconToTheBrowsersWindowsThatExistAlready) {
  Client client;
  ASSERT_TRUE(client.connected());
  xcb_window_t named = client.makeWindow();
  client.setCardinals(named, "_NET_WM_PID", {kBrowser});
  client.setCardinals(named, "_NET_WM_ICON", kForeignIcon);
  xcb_window_t unnamed = client.makeWindow();  // named only after the watch has started
  xcb_window_t other = client.makeWindow();
  client.setCardinals(other, "_NET_WM_PID", {kBrowser + 1});
  client.setCardinals(other, "_NET_WM_ICON", kForeignIcon);
  client.cardinals(other, "_NET_WM_ICON");  // a round trip: the server has all of the above

  auto watcher = X11WindowKeeper::watch(kIcon, kBrowser);
  ASSERT_TRUE(watcher);
  client.setCardinals(unnamed, "_NET_WM_PID", {kBrowser});
  EXPECT_TRUE(handleUntil(*watcher, [&] {
    return client.cardinals(named, "_NET_WM_ICON") == kIconProperty &&
           client.cardinals(unnamed, "_NET_WM_ICON") == kIconProperty;
  }));
  EXPECT_EQ(client.cardinals(other, "_NET_WM_ICON"), kForeignIcon);
}

// WM_NORMAL_HINTS as the browser writes them: a position, its own small minimum, a gravity.
Values browserHints(std::uint32_t minWidth, std::uint32_t minHeight) {
  Values hints(18, 0);
  hints[0] = 1 << 2 | 1 << 4 | 1 << 9;  // PPosition, PMinSize, PWinGravity
  hints[1] = 10;
  hints[2] = 10;
  hints[5] = minWidth;
  hints[6] = minHeight;
  hints[17] = 10;  // static gravity
  return hints;
}

TEST(X11WindowKeeperHints, RaiseTheMinimumAndKeepEverythingElse) {
  struct Row {
    const char* what;
    Values hints;
    Values expected;
  };
  const Row rows[] = {
      {"the browser's own small minimum", browserHints(60, 56), browserHints(360, 616)},
      {"a larger minimum stays", browserHints(400, 700), browserHints(400, 700)},
      {"one side larger", browserHints(500, 56), browserHints(500, 616)},
      {"no minimum yet",
       {1 << 2, 10, 10},
       [] {
         Values v(18, 0);
         v[0] = 1 << 2 | 1 << 4;
         v[1] = v[2] = 10;
         v[5] = 360;
         v[6] = 616;
         return v;
       }()},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(detail::withMinimumSize(row.hints, 360, 616), row.expected) << row.what;
  }
}

TEST_F(X11WindowKeeperTest, KeepsTheMinimumSizeOfTheBrowsersResizableWindowsWhenRewritten) {
  xcb_window_t window = client.makeWindow();
  client.setCardinals(window, "_NET_WM_PID", {kBrowser});
  client.setCardinals(window, "WM_NORMAL_HINTS", browserHints(60, 56), XCB_ATOM_WM_SIZE_HINTS);
  // A dialog of the window, and a window without a minimum (the browser's hidden helpers).
  xcb_window_t dialog = client.makeWindow();
  client.setCardinals(dialog, "_NET_WM_PID", {kBrowser});
  client.setCardinals(dialog, "WM_TRANSIENT_FOR", {window}, XCB_ATOM_WINDOW);
  client.setCardinals(dialog, "WM_NORMAL_HINTS", browserHints(60, 56), XCB_ATOM_WM_SIZE_HINTS);
  xcb_window_t helper = client.makeWindow();
  client.setCardinals(helper, "_NET_WM_PID", {kBrowser});
  const Values sizeOnly = {1 << 3, 0, 0, 10, 10};  // PSize
  client.setCardinals(helper, "WM_NORMAL_HINTS", sizeOnly, XCB_ATOM_WM_SIZE_HINTS);
  ASSERT_TRUE(handleUntil(*watcher, [&] {
    return client.cardinals(window, "_NET_WM_ICON") == kIconProperty &&
           client.cardinals(dialog, "_NET_WM_ICON") == kIconProperty &&
           client.cardinals(helper, "_NET_WM_ICON") == kIconProperty;
  }));

  watcher->keepMinimumSize(360, 616);
  auto hints = [&](xcb_window_t w) {
    return client.cardinals(w, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS);
  };
  ASSERT_TRUE(handleUntil(*watcher, [&] { return hints(window) == browserHints(360, 616); }));

  // The browser writes its own minimum again, as it does when its idea of it changes.
  client.setCardinals(window, "WM_NORMAL_HINTS", browserHints(60, 80), XCB_ATOM_WM_SIZE_HINTS);
  EXPECT_TRUE(handleUntil(*watcher, [&] { return hints(window) == browserHints(360, 616); }));
  EXPECT_EQ(hints(dialog), browserHints(60, 56));
  EXPECT_EQ(hints(helper), sizeOnly);
}

TEST_F(X11WindowKeeperTest, SaysWhenItsConnectionIsLost) {
  EXPECT_TRUE(watcher->handleEvents());
  // The server's end as the watcher sees it when the display goes away.
  ASSERT_EQ(::shutdown(watcher->fd(), SHUT_RDWR), 0);
  pollfd entry{watcher->fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&entry, 1, 10'000), 1);
  EXPECT_FALSE(watcher->handleEvents());
}

TEST(X11WindowKeeperWithoutDisplay, IsNone) {
  std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::setenv("DISPLAY", "/nonexistent/x11-display:0", 1);
  EXPECT_EQ(X11WindowKeeper::watch(kIcon, kBrowser), nullptr);
  ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace tolvany::shell::linux_backend
