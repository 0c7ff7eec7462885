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

  // A top-level window `width` pixels wide; a menu or pop-up when `overrideRedirect`.
  xcb_window_t makeWindow(std::uint16_t width = 10, bool overrideRedirect = false) {
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber_; ++i) xcb_screen_next(&screens);
    xcb_window_t window = xcb_generate_id(connection_);
    const std::uint32_t override = overrideRedirect ? 1 : 0;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, width,
                      10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, &override);
    xcb_flush(connection_);
    return window;
  }
  // Names the window's type as the browser does, with an atom such as
  // "_NET_WM_WINDOW_TYPE_NORMAL".
  void setType(xcb_window_t window, const char* type) {
    setCardinals(window, "_NET_WM_WINDOW_TYPE", {atom(type)}, XCB_ATOM_ATOM);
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

// The size hints as the browser writes them when it maps its window: a position and a gravity,
// no minimum.
Values mappedHints() {
  Values hints(18, 0);
  hints[0] = 1 << 2 | 1 << 9;  // PPosition, PWinGravity
  hints[1] = 10;
  hints[2] = 10;
  hints[17] = 10;  // static gravity
  return hints;
}

// The same with a minimum.
Values mappedHints(std::uint32_t minWidth, std::uint32_t minHeight) {
  Values hints = mappedHints();
  hints[0] |= 1 << 4;  // PMinSize
  hints[5] = minWidth;
  hints[6] = minHeight;
  return hints;
}

Values hintsOf(Client& client, xcb_window_t window) {
  return client.cardinals(window, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS);
}

TEST(X11WindowKeeperHints, RaiseTheMinimumAndKeepEverythingElse) {
  struct Row {
    const char* what;
    Values hints;
    Values expected;
  };
  const Row rows[] = {
      {"the browser's own small minimum", mappedHints(60, 56), mappedHints(360, 616)},
      {"a larger minimum stays", mappedHints(400, 700), mappedHints(400, 700)},
      {"one side larger", mappedHints(500, 56), mappedHints(500, 616)},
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

TEST(X11WindowKeeperAppWindow, GetsTheMinimumOnceNamedNormalAndKeepsItWhateverTheBrowserWrites) {
  Client client;
  ASSERT_TRUE(client.connected());
  auto watcher = X11WindowKeeper::watch(std::nullopt, kBrowser,
                                        X11WindowKeeper::LogicalMinimum{360, 560, 480});
  ASSERT_TRUE(watcher);
  // Windows that come first but are not the app window: a pop-up, a dialog, the toolkit's
  // hidden leader window (no type), and another program's window.
  xcb_window_t popup = client.makeWindow(480, true);
  client.setCardinals(popup, "_NET_WM_PID", {kBrowser});
  client.setType(popup, "_NET_WM_WINDOW_TYPE_NORMAL");
  xcb_window_t dialog = client.makeWindow(480);
  client.setCardinals(dialog, "_NET_WM_PID", {kBrowser});
  client.setCardinals(dialog, "WM_TRANSIENT_FOR", {popup}, XCB_ATOM_WINDOW);
  client.setType(dialog, "_NET_WM_WINDOW_TYPE_NORMAL");
  xcb_window_t leader = client.makeWindow();
  client.setCardinals(leader, "_NET_WM_PID", {kBrowser});
  xcb_window_t foreign = client.makeWindow(480);
  client.setCardinals(foreign, "_NET_WM_PID", {kBrowser + 1});
  client.setType(foreign, "_NET_WM_WINDOW_TYPE_NORMAL");
  // The app window, then a second normal window (one the host closes).
  xcb_window_t app = client.makeWindow(480);
  client.setCardinals(app, "_NET_WM_PID", {kBrowser});
  client.setType(app, "_NET_WM_WINDOW_TYPE_NORMAL");
  xcb_window_t second = client.makeWindow(480);
  client.setCardinals(second, "_NET_WM_PID", {kBrowser});
  client.setType(second, "_NET_WM_WINDOW_TYPE_NORMAL");

  // Named normal, the app window has its minimum before the browser writes any hints.
  const Values minimumOnly = [] {
    Values v(18, 0);
    v[0] = 1 << 4;
    v[5] = 360;
    v[6] = 560;
    return v;
  }();
  ASSERT_TRUE(handleUntil(*watcher, [&] { return hintsOf(client, app) == minimumOnly; }));
  // The browser writes its hints as it does when it maps the window, without a minimum.
  client.setCardinals(app, "WM_NORMAL_HINTS", mappedHints(), XCB_ATOM_WM_SIZE_HINTS);
  ASSERT_TRUE(handleUntil(*watcher, [&] { return hintsOf(client, app) == mappedHints(360, 560); }));
  // The measured minimum, bars included, raises it; a smaller one of the browser's own does not
  // lower it.
  watcher->keepMinimumSize(360, 616);
  ASSERT_TRUE(handleUntil(*watcher, [&] { return hintsOf(client, app) == mappedHints(360, 616); }));
  client.setCardinals(app, "WM_NORMAL_HINTS", mappedHints(60, 56), XCB_ATOM_WM_SIZE_HINTS);
  EXPECT_TRUE(handleUntil(*watcher, [&] { return hintsOf(client, app) == mappedHints(360, 616); }));

  for (xcb_window_t other : {popup, dialog, leader, foreign, second}) {
    EXPECT_EQ(hintsOf(client, other), Values{}) << "window " << other;
  }
}

TEST(X11WindowKeeperAppWindow, TakesTheScaleFromTheWidthTheWindowOpensAt) {
  struct Row {
    std::uint16_t openedWidth;  // pixels, for 480 logical pixels
    std::uint32_t minWidth, minHeight;
  };
  const Row rows[] = {{480, 360, 560}, {960, 720, 1120}, {600, 450, 700}};
  for (const auto& row : rows) {
    Client client;
    ASSERT_TRUE(client.connected());
    auto watcher = X11WindowKeeper::watch(std::nullopt, kBrowser,
                                          X11WindowKeeper::LogicalMinimum{360, 560, 480});
    ASSERT_TRUE(watcher);
    xcb_window_t app = client.makeWindow(row.openedWidth);
    client.setCardinals(app, "_NET_WM_PID", {kBrowser});
    client.setType(app, "_NET_WM_WINDOW_TYPE_NORMAL");
    client.setCardinals(app, "WM_NORMAL_HINTS", mappedHints(), XCB_ATOM_WM_SIZE_HINTS);
    EXPECT_TRUE(handleUntil(
        *watcher, [&] { return hintsOf(client, app) == mappedHints(row.minWidth, row.minHeight); }))
        << "opened " << row.openedWidth << " wide";
  }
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
