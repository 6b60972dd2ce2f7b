// The peers of the browser tests, each started by the test and stopped by
// its process id: an X server (Xvfb, on a display number it chooses free),
// a loopback page server, and a watch that waits on the display's events
// for a window title to come or go.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/shell/top_windows.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace qp::test {

// Starts argv with childFd of the program writing into a pipe whose read end
// is returned; -1 when it could not start.
inline int SpawnWithPipe(const std::vector<std::string>& argv, int childFd, int* pid) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], childFd);
  const int error = posix_spawnp(pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (error != 0) {
    close(fds[0]);
    *pid = -1;
    return -1;
  }
  return fds[0];
}

// The first line the program writes, or empty when none comes in time.
inline std::string ReadLine(int fd, int ms) {
  std::string line;
  char c;
  pollfd ready = {fd, POLLIN, 0};
  while (poll(&ready, 1, ms) > 0 && read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// A peer that reports it is ready with one line.
class LinePeer {
 public:
  LinePeer(const std::vector<std::string>& argv, int childFd) {
    fd_ = SpawnWithPipe(argv, childFd, &pid_);
    if (fd_ >= 0) line_ = ReadLine(fd_, 30000);
  }
  ~LinePeer() {
    StopChild(&pid_);
    if (fd_ >= 0) close(fd_);
  }
  LinePeer(const LinePeer&) = delete;
  LinePeer& operator=(const LinePeer&) = delete;
  const std::string& line() const { return line_; }

 private:
  int pid_ = -1;
  int fd_ = -1;
  std::string line_;
};

// Xvfb writes the display number it took once it accepts clients.
class Xvfb : public LinePeer {
 public:
  Xvfb() : LinePeer({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"}, 3) {}
  std::string display() const { return line().empty() ? std::string() : ":" + line(); }
};

// Serves a folder on a loopback port of its own choosing and prints it.
class PageServer : public LinePeer {
 public:
  explicit PageServer(const std::string& folder)
      : LinePeer({"python3", "-u", "-c",
                  "import functools, http.server, sys\n"
                  "class Quiet(http.server.SimpleHTTPRequestHandler):\n"
                  "    def log_message(self, *args):\n"
                  "        pass\n"
                  "handler = functools.partial(Quiet, directory=sys.argv[1])\n"
                  "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)\n"
                  "print(server.server_address[1], flush=True)\n"
                  "server.serve_forever()\n",
                  folder},
                 1) {}
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + line() + path; }
};

// Waits on the display's events (windows made, mapped, renamed, gone) and
// looks at the windows through the component's own window system.
class WindowWatch {
 public:
  explicit WindowWatch(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    XSetErrorHandler(&IgnoreError);
    if (display_) XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  }
  ~WindowWatch() {
    if (display_) XCloseDisplay(display_);
  }
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  // True once a visible window's title holds text (present) or none does.
  bool WaitFor(const std::string& text, bool present, int ms) {
    if (!display_) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      WatchEveryWindow();
      if (Shown(text) == present) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready = {ConnectionNumber(display_), POLLIN, 0};
      if (!XPending(display_) && poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
      }
    }
  }

 private:
  static int IgnoreError(Display*, XErrorEvent*) { return 0; }
  void WatchEveryWindow() {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count; ++i) XSelectInput(display_, children[i], PropertyChangeMask);
    }
    if (children) XFree(children);
    XSync(display_, False);
  }
  static bool Shown(const std::string& text) {
    for (const auto& window : qp::shell::OpenWindowSystem()->TopWindows()) {
      if (window.visible && window.title.find(text) != std::string::npos) return true;
    }
    return false;
  }
  Display* display_;
};

}  // namespace qp::test
