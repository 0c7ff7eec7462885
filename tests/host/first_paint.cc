// Benchmark helper, tests nothing: waits for the top-level window titled TITLE to show text (dark
// and light pixels both, below its first TOP rows) and prints the wall-clock time at which it
// first did, in milliseconds since the epoch. Looks every 2 ms through shared memory, so the
// figure is about 2 ms late at most.
//
//   first_paint TITLE TOP TIMEOUT_MS
//
// Exit code 0 when the window showed text in time, 1 otherwise.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Reads the realtime clock, so the figure counts from the epoch; nanoseconds are truncated: tv_sec
// 1 with tv_nsec 999999999 gives 1999.
long long wallClockMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// With this handler in place, an X error returns 0 instead of ending the process, so a window that
// disappears mid-poll only makes the failing call report failure.
int ignoreError(Display*, XErrorEvent*) { return 0; }

// Reads _NET_WM_NAME as UTF-8, asking for at most 256 32-bit units (1024 bytes), and falls back to
// WM_NAME through XFetchName when that is missing or empty.
std::string titleOf(Display* display, Window window, Atom netWmName, Atom utf8) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, netWmName, 0, 256, False, utf8, &type, &format, &items,
                         &after, &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), items);
  }
  if (data) XFree(data);
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

// Looks only at the root's direct children that are viewable and returns the first whose title
// matches exactly, or 0. The atoms are interned once, on the first call's display.
Window findWindow(Display* display, const std::string& title) {
  static const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
  static const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Window root = DefaultRootWindow(display);
  Window rootReturn = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable &&
          titleOf(display, children[i], netWmName, utf8) == title) {
        found = children[i];
      }
    }
    if (children) XFree(children);
  }
  return found;
}

// A shared-memory image of one window's size.
struct Grab {
  XImage* image = nullptr;
  XShmSegmentInfo segment{};

  bool make(Display* display, int width, int height) {
    image = XShmCreateImage(display, DefaultVisual(display, DefaultScreen(display)),
                            DefaultDepth(display, DefaultScreen(display)), ZPixmap, nullptr,
                            &segment, width, height);
    if (!image) return false;
    // The segment holds the image's row stride times its height, readable and writable by the
    // owner only.
    segment.shmid = shmget(IPC_PRIVATE, image->bytes_per_line * image->height, IPC_CREAT | 0600);
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(display, &segment);
    XSync(display, False);
    // Marked for removal only after XSync has made sure the server attached: the segment then goes
    // away once both sides detach, even if this process dies.
    shmctl(segment.shmid, IPC_RMID, nullptr);
    return true;
  }
  // Undoes make in order (server detach, image, local mapping) and does nothing before make, when
  // image is null.
  void drop(Display* display) {
    if (!image) return;
    XShmDetach(display, &segment);
    XDestroyImage(image);
    shmdt(segment.shmaddr);
    image = nullptr;
  }
};

// Dark and light pixels both (a grey spread above half the range) below the first `top` rows.
bool showsText(const XImage* image, int top) {
  int darkest = 255;
  int lightest = 0;
  for (int y = top; y < image->height; ++y) {
    // Reads each pixel as 32 bits with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
    for (int x = 0; x < image->width; ++x) {
      std::uint32_t pixel = row[x];
      // Grey weights red, green and blue by 3, 6 and 1 tenths: pure red 0xFF0000 gives 765 / 10 =
      // 76.
      int grey = (((pixel >> 16) & 255) * 3 + ((pixel >> 8) & 255) * 6 + (pixel & 255)) / 10;
      darkest = std::min(darkest, grey);
      lightest = std::max(lightest, grey);
    }
    // The spread is checked after each row, so the scan stops at the first row that completes it,
    // e.g. black 0 against white 255.
    if (lightest - darkest > 127) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: first_paint TITLE TOP TIMEOUT_MS\n");
    return 2;
  }
  const std::string title = argv[1];
  // atoi gives 0 for text that is not a number, which checks the window from its first row.
  const int top = std::atoi(argv[2]);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(argv[3]));
  Display* display = XOpenDisplay(nullptr);
  if (!display || !XShmQueryExtension(display)) {
    std::fprintf(stderr, "first_paint needs an X display with shared memory\n");
    return 2;
  }
  XSetErrorHandler(&ignoreError);
  Window window = 0;
  Grab grab;
  int width = 0;
  int height = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!window) window = findWindow(display, title);
    if (window) {
      XWindowAttributes attributes{};
      // The window is gone; forget it and search again on the next pass.
      if (!XGetWindowAttributes(display, window, &attributes)) {
        window = 0;
        continue;
      }
      // Also true for the first window found, since width and height start at 0; a new size needs
      // a new grab.
      if (attributes.width != width || attributes.height != height) {
        grab.drop(display);
        width = attributes.width;
        height = attributes.height;
        // Exit 2, as for usage errors, when no shared image can be made.
        if (!grab.make(display, width, height)) return 2;
      }
      if (XShmGetImage(display, window, grab.image, 0, 0, AllPlanes) &&
          showsText(grab.image, std::min(top, height - 1))) {
        std::printf("%lld\n", wallClockMs());
        return 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::fprintf(stderr, "the window %s showed no text in time\n", title.c_str());
  return 1;
}
