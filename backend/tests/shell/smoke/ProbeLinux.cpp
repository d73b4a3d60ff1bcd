// A small X11 client for the native smoke test: finds the program's window, covers it with a
// window of its own, tells whether it is mapped, on top and focused, and takes a screenshot.
//   x11_probe wait NAME SECONDS      waits until a mapped top-level window NAME exists
//   x11_probe state NAME             prints "mapped=0|1 top=0|1 focused=0|1"
//   x11_probe geometry NAME          prints "WIDTHxHEIGHT+X+Y min=WIDTHxHEIGHT decorated=0|1"
//   x11_probe cover                  maps a window over everything, takes the focus, prints
//                                    "covered" and stays until its standard input closes
//   x11_probe screenshot FILE        saves the whole screen as a PNG file
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A window listed by the server may be gone by the time it is asked about: windows come and go
// while a program starts. Xlib's default handler ends the probe on that error; this one lets the
// request fail instead, and the window is passed over.
int ignore_vanished_windows(Display*, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch)
        return 0;
    char text[256] = {};
    XGetErrorText(error->display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s\n", text);
    std::_Exit(2);
}

std::string window_name(Display* display, Window window)
{
    char* name = nullptr;
    std::string result;
    if (XFetchName(display, window, &name) && name) {
        result = name;
        XFree(name);
    }
    return result;
}

// The root's children, bottom to top, as the server stacks them.
std::vector<Window> top_level_windows(Display* display)
{
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> windows;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
        windows.assign(children, children + count);
        if (children)
            XFree(children);
    }
    return windows;
}

bool viewable(Display* display, Window window)
{
    XWindowAttributes attributes {};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

std::optional<Window> find_window(Display* display, std::string const& name)
{
    for (auto window : top_level_windows(display)) {
        if (viewable(display, window) && window_name(display, window) == name)
            return window;
    }
    return std::nullopt;
}

bool is_inside(Display* display, Window window, Window ancestor)
{
    while (window != 0 && window != PointerRoot) {
        if (window == ancestor)
            return true;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        if (parent == root)
            return false;
        window = parent;
    }
    return false;
}

int wait_for(Display* display, std::string const& name, int seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto window = find_window(display, name)) {
            std::printf("0x%lx\n", *window);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "no window named %s\n", name.c_str());
    return 1;
}

int state(Display* display, std::string const& name)
{
    auto window = find_window(display, name);
    bool top = false;
    bool focused = false;
    if (window) {
        Window topmost = 0;
        for (auto candidate : top_level_windows(display)) {
            if (viewable(display, candidate))
                topmost = candidate;
        }
        top = topmost == *window;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        focused = is_inside(display, focus, *window);
    }
    std::printf("mapped=%d top=%d focused=%d\n", window ? 1 : 0, top ? 1 : 0, focused ? 1 : 0);
    return 0;
}

int geometry(Display* display, std::string const& name)
{
    auto window = find_window(display, name);
    if (!window) {
        std::fprintf(stderr, "no window named %s\n", name.c_str());
        return 1;
    }
    XWindowAttributes attributes {};
    XGetWindowAttributes(display, *window, &attributes);
    XSizeHints hints {};
    long supplied = 0;
    int min_width = 0;
    int min_height = 0;
    if (XGetWMNormalHints(display, *window, &hints, &supplied) && (hints.flags & PMinSize)) {
        min_width = hints.min_width;
        min_height = hints.min_height;
    }
    // GTK asks for no frame through the Motif hints: flags bit 1 says the decorations field counts.
    bool decorated = true;
    Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (motif != None
        && XGetWindowProperty(
               display, *window, motif, 0, 5, False, AnyPropertyType, &type, &format, &count, &left, &data)
            == Success
        && data) {
        auto* fields = reinterpret_cast<unsigned long*>(data);
        if (count >= 3 && (fields[0] & 2))
            decorated = fields[2] != 0;
        XFree(data);
    }
    std::printf("%dx%d+%d+%d min=%dx%d decorated=%d\n", attributes.width, attributes.height, attributes.x,
        attributes.y, min_width, min_height, decorated ? 1 : 0);
    return 0;
}

int cover(Display* display)
{
    int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
        static_cast<unsigned>(DisplayWidth(display, screen)),
        static_cast<unsigned>(DisplayHeight(display, screen)), 0, BlackPixel(display, screen), 0x404040);
    XStoreName(display, window, "cover");
    XSelectInput(display, window, StructureNotifyMask);
    XMapRaised(display, window);
    for (XEvent event; XNextEvent(display, &event), event.type != MapNotify;) { }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    std::printf("covered\n");
    std::fflush(stdout);
    char byte;
    while (read(0, &byte, 1) > 0) { }
    XDestroyWindow(display, window);
    XSync(display, False);
    return 0;
}

int screenshot(Display* display, char const* file)
{
    int screen = DefaultScreen(display);
    int width = DisplayWidth(display, screen);
    int height = DisplayHeight(display, screen);
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
        static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return 1;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            guchar* out = pixels + y * stride + x * 3;
            out[0] = static_cast<guchar>((pixel & image->red_mask) >> 16);
            out[1] = static_cast<guchar>((pixel & image->green_mask) >> 8);
            out[2] = static_cast<guchar>(pixel & image->blue_mask);
        }
    }
    XDestroyImage(image);
    bool saved = gdk_pixbuf_save(pixbuf, file, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    return saved ? 0 : 1;
}

}

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignore_vanished_windows);
    std::string command = argc > 1 ? argv[1] : "";
    int result = 2;
    if (command == "wait" && argc == 4)
        result = wait_for(display, argv[2], std::atoi(argv[3]));
    else if (command == "state" && argc == 3)
        result = state(display, argv[2]);
    else if (command == "geometry" && argc == 3)
        result = geometry(display, argv[2]);
    else if (command == "cover" && argc == 2)
        result = cover(display);
    else if (command == "screenshot" && argc == 3)
        result = screenshot(display, argv[2]);
    else
        std::fprintf(stderr,
            "usage: x11_probe wait NAME SECONDS | state NAME | geometry NAME | cover | screenshot FILE\n");
    XCloseDisplay(display);
    return result;
}
