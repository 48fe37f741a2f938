// An X server for tests that need a window, and what a user does to a
// window through it: find it by its title, press keys in it, close it.
//
//     OwnXServer server;                 // a plain Xvfb on a display of its own
//     if (!server.Start()) GTEST_SKIP();
//     XClient x(server.Display());
//     const Window w = x.WaitForWindow("Pressorama", 10.0);
//     x.PressKey(w, XK_Escape);
//     x.Click(w, 320, 240);
//     x.Close(w);
//
// The events are sent the way a window manager, a keyboard and a mouse
// deliver them (a WM_DELETE_WINDOW message, key presses to the window,
// pointer events to the window under the pointer).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

// Starts args[0] from the PATH; the child's pid, or -1.
inline pid_t SpawnFromPath(std::vector<std::string> args, const posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// An Xvfb of our own on a display it picks itself, stopped at the end. Like
// any plain X server it resets whenever its last client leaves.
class OwnXServer {
public:
    OwnXServer() = default;
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;
    ~OwnXServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

    // False when no Xvfb can be started.
    bool Start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_ = SpawnFromPath(
            {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        char c = 0;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }
    // The display name, as DISPLAY takes it.
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// One connection to an X server, closed at the end.
class XClient {
public:
    // Connects on first use. Errors (a window that has gone meanwhile) are
    // ignored rather than ending the test, as Xlib's default handler would.
    explicit XClient(std::string display) : display_(std::move(display)) {
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
    ~XClient() {
        if (d_ != nullptr) XCloseDisplay(d_);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // The window titled title, looked for until it appears or the time is
    // up; 0 then. A server that is resetting refuses connections for a
    // moment, so connecting is retried too.
    Window WaitForWindow(const char* title, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
        for (;;) {
            if (d_ == nullptr) d_ = XOpenDisplay(display_.c_str());
            if (d_ != nullptr) {
                if (const Window w = Find(DefaultRootWindow(d_), title)) return w;
            }
            if (std::chrono::steady_clock::now() > end) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The key goes down and stays held. A release goes first, so that a
    // press the program missed (its toolkit takes a second press of a held
    // key for nothing) counts when made again; the two are stamped apart,
    // or the pair would read as the keyboard's auto-repeat.
    void PressKey(Window w, KeySym key) {
        SendKey(w, key, KeyRelease);
        SendKey(w, key, KeyPress);
        XFlush(d_);
    }

    // The key goes down and up again at once, as a quick or automated
    // press sends it: the program gets both together.
    void TapKey(Window w, KeySym key) {
        SendKey(w, key, KeyPress);
        SendKey(w, key, KeyRelease);
        XSync(d_, False);
    }

    // The pointer moves to x, y of w and its first button clicks there,
    // released at once as a touchpad's tap-to-click sends it. The events go
    // where the server would send them: to the innermost window at x, y.
    void Click(Window w, int x, int y) {
        Window child = 0, below = 0;
        while (XTranslateCoordinates(d_, w, w, x, y, &x, &y, &child) != 0 && child != 0) {
            XTranslateCoordinates(d_, w, child, x, y, &x, &y, &below);
            w = child;
        }
        XEvent e{};
        Point(e.xmotion, MotionNotify, w, x, y);
        XSendEvent(d_, w, True, PointerMotionMask, &e);
        for (const int type : {ButtonPress, ButtonRelease}) {
            e = XEvent{};
            Point(e.xbutton, type, w, x, y);
            e.xbutton.button = Button1;
            XSendEvent(d_, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        }
        XSync(d_, False);
    }

    // What w shows as a frame of width x height pixels, each scale x scale
    // window pixels: RGB565, row by row, from the top left window pixel of
    // each. Empty when it cannot be read.
    std::vector<uint16_t> Shown(Window w, uint32_t width, uint32_t height, uint32_t scale) {
        XImage* image = XGetImage(d_, w, 0, 0, width * scale, height * scale, AllPlanes, ZPixmap);
        if (image == nullptr) return {};
        const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
        std::vector<uint16_t> frame;
        for (uint32_t y = 0; y < height && masks[0] != 0 && masks[1] != 0 && masks[2] != 0; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(image, static_cast<int>(x * scale), static_cast<int>(y * scale));
                uint32_t c[3];
                for (int i = 0; i < 3; ++i) {
                    // The channel's top eight bits, wherever its mask sits.
                    const int bits = __builtin_popcountl(masks[i]);
                    c[i] = static_cast<uint32_t>(((p & masks[i]) >> __builtin_ctzl(masks[i])) << 8 >> bits);
                }
                frame.push_back(static_cast<uint16_t>((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3));
            }
        }
        XDestroyImage(image);
        return frame;
    }

    // What a window manager sends when the user closes the window.
    void Close(Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d_, w, False, NoEventMask, &e);
        XFlush(d_);
    }

private:
    // The fields every pointer event has, at x, y of w.
    template <typename PointerEvent>
    void Point(PointerEvent& e, int type, Window w, int x, int y) {
        e.type = type;
        e.display = d_;
        e.window = w;
        e.root = DefaultRootWindow(d_);
        e.x = x;
        e.y = y;
        e.same_screen = True;
        e.time = time_ += 100;
    }

    void SendKey(Window w, KeySym key, int type) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = d_;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(d_);
        e.xkey.keycode = XKeysymToKeycode(d_, key);
        e.xkey.same_screen = True;
        e.xkey.time = time_ += 100;
        XSendEvent(d_, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }

    Window Find(Window w, const char* title) {
        char* name = nullptr;
        if (XFetchName(d_, w, &name) != 0 && name != nullptr) {
            const bool match = std::strcmp(name, title) == 0;
            XFree(name);
            if (match) return w;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d_, w, &root, &parent, &children, &count) == 0) return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && found == 0; ++i) found = Find(children[i], title);
        if (children != nullptr) XFree(children);
        return found;
    }

    std::string display_;
    ::Display* d_ = nullptr;
    Time time_ = 1000;  // stamps of the key events sent
};
