// The window system over an X11 display: top-level windows are the root's
// children (a window manager's frame stands for the client window inside
// it), the title is _NET_WM_NAME or else WM_NAME, and the keystrokes go
// through the XTEST extension to the window that has the focus.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/shell/top_windows.h"

namespace qp::shell {

namespace {

// A window may vanish between two requests; its errors must not end the
// host, so they are ignored while a request of ours runs.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

class ErrorGuard {
 public:
  explicit ErrorGuard(Display* display) : display_(display), previous_(XSetErrorHandler(&IgnoreError)) {}
  ~ErrorGuard() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  ErrorGuard(const ErrorGuard&) = delete;
  ErrorGuard& operator=(const ErrorGuard&) = delete;

 private:
  Display* display_;
  XErrorHandler previous_;
};

std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class X11Windows : public WindowSystem {
 public:
  explicit X11Windows(Display* display) : display_(display) {}
  ~X11Windows() override { XCloseDisplay(display_); }
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  std::vector<TopWindow> TopWindows() override;
  void BringToFront(unsigned long id) override;
  void SendCloseTabKeys() override;

 private:
  Atom Intern(const char* name) { return XInternAtom(display_, name, False); }
  // The whole value of a property of the type wanted (AnyPropertyType: any);
  // false when the window has none.
  bool ReadProperty(Window window, Atom property, Atom wanted, std::string* value, Atom* type);
  bool IsClient(Window window);
  Window ClientOf(Window frame, int depth);
  std::string TitleOf(Window window);

  Display* display_;
};

bool X11Windows::ReadProperty(Window window, Atom property, Atom wanted, std::string* value, Atom* type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display_, window, property, 0, 0x7FFFFFFF, False, wanted, &actual,
                                        &format, &count, &after, &data);
  const bool found = status == Success && actual != None && data;
  if (found && format == 8) value->assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  if (type) *type = actual;
  return found && format == 8;
}

bool X11Windows::IsClient(Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display_, window, Intern("WM_STATE"), 0, 0, False, AnyPropertyType, &type, &format, &count,
                     &after, &data);
  if (data) XFree(data);
  return type != None;
}

Window X11Windows::ClientOf(Window frame, int depth) {
  if (IsClient(frame) || depth == 0) return frame;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  Window client = 0;
  if (XQueryTree(display_, frame, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !client; ++i) {
      const Window inner = ClientOf(children[i], depth - 1);
      if (IsClient(inner)) client = inner;
    }
  }
  if (children) XFree(children);
  return client ? client : frame;
}

std::string X11Windows::TitleOf(Window window) {
  std::string title;
  Atom type = None;
  if (ReadProperty(window, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"), &title, &type)) return title;
  if (!ReadProperty(window, XA_WM_NAME, AnyPropertyType, &title, &type)) return std::string();
  return type == XA_STRING ? Latin1ToUtf8(title) : title;
}

std::vector<TopWindow> X11Windows::TopWindows() {
  ErrorGuard guard(display_);
  std::vector<TopWindow> windows;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return windows;
  // The tree lists the bottom window first.
  for (unsigned int i = count; i-- > 0;) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, children[i], &attributes)) continue;
    TopWindow window;
    window.id = ClientOf(children[i], 2);
    window.visible = attributes.map_state == IsViewable;
    window.title = TitleOf(window.id);
    windows.push_back(window);
  }
  if (children) XFree(children);
  return windows;
}

void X11Windows::BringToFront(unsigned long id) {
  ErrorGuard guard(display_);
  // A window manager takes the request to activate; without one the window
  // is raised and given the focus directly.
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = Intern("_NET_ACTIVE_WINDOW");
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  XRaiseWindow(display_, id);
  XSetInputFocus(display_, id, RevertToParent, CurrentTime);
}

void X11Windows::SendCloseTabKeys() {
  ErrorGuard guard(display_);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor)) return;
  const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
  const KeyCode w = XKeysymToKeycode(display_, XK_w);
  XTestFakeKeyEvent(display_, control, True, CurrentTime);
  XTestFakeKeyEvent(display_, w, True, CurrentTime);
  XTestFakeKeyEvent(display_, w, False, CurrentTime);
  XTestFakeKeyEvent(display_, control, False, CurrentTime);
}

// Where no display can be opened there are no windows to close.
class NoWindows : public WindowSystem {
 public:
  std::vector<TopWindow> TopWindows() override { return {}; }
  void BringToFront(unsigned long) override {}
  void SendCloseTabKeys() override {}
};

}  // namespace

std::unique_ptr<WindowSystem> OpenWindowSystem() {
  if (Display* display = XOpenDisplay(nullptr)) return std::make_unique<X11Windows>(display);
  return std::make_unique<NoWindows>();
}

}  // namespace qp::shell
