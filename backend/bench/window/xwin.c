/* A small X11 client for the window benchmark and the screenshot script, run against their own
 * virtual X server ($DISPLAY):
 *   xwin paint NAME SECONDS -- COMMAND [ARGS...]
 *       starts COMMAND and polls the screen until a mapped top-level window NAME shows more than
 *       one colour; prints "map_ms=M paint_ms=P pid=PID start=S" (milliseconds from the start;
 *       S is the start on the monotonic clock, in milliseconds) and exits, leaving COMMAND
 *       running (its standard output goes to standard error). Exit 1 when nothing was painted
 *       in time.
 *   xwin wait NAME SECONDS        waits until a mapped top-level window NAME exists
 *   xwin settle NAME SECONDS QUIET_MS
 *                                 waits until the window's pixels stop changing for QUIET_MS;
 *                                 prints "last_change=T", T the time of the last change seen on
 *                                 the monotonic clock, in milliseconds
 *   xwin watch NAME SECONDS QUIET_MS X,Y,W,H
 *                                 as settle, polling every 5 ms, and watching a rectangle of the
 *                                 window too; prints "last_change=T drawn=D placed=P changes=N":
 *                                 D the first time the rectangle showed text (a pixel darker than
 *                                 #606060: placeholders are light), P its
 *                                 last change, N how often it changed after D (-1 for never);
 *                                 with XWIN_FRAMES set to a folder, each new frame is saved there
 *   xwin firstkey NAME SECONDS KEY EATEN COUNT INTERVAL_MS X,Y,W,H -- COMMAND [ARGS...]
 *                                 starts COMMAND and, from the moment its window NAME is mapped,
 *                                 types KEY COUNT times, one every INTERVAL_MS; once the rectangle
 *                                 (the field typed into) has been still for 1 s, erases with
 *                                 BackSpace until a BackSpace changes nothing, which counts the
 *                                 keys that reached the field (keys are lost at the start only);
 *                                 EATEN is the number of keys taken before the field's first
 *                                 character (1 where the first key is a shortcut to the field).
 *                                 Prints "first_ms=T through=N sent=C pid=PID": T the time from the
 *                                 start to the first of the keys that reached the field, -1 when
 *                                 none did. COMMAND is left running.
 *   xwin sum NAME                 prints a checksum of the window's pixels
 *   xwin shot FILE                saves the whole screen as a PNG file
 *   xwin key NAME KEYS...         focuses NAME and types each KEYS: "ctrl+1", "Tab", "shift+Tab",
 *                                 "Return", "Escape", "question" (X keysym names joined by "+")
 *   xwin click NAME X Y           moves the pointer to X,Y inside NAME and clicks the first button
 *   xwin keytime NAME QUIET_MS KEY X,Y,W,H...
 *                                 types KEY into NAME (which has the focus) and watches each
 *                                 rectangle of the window; prints "ms=A,B,..." for each, the time
 *                                 from the key to its last change, once the rectangles have been
 *                                 still for QUIET_MS (or "none" for one that never changed within
 *                                 5 s)
 *   xwin move X Y                 moves the pointer to X,Y on the screen
 *   xwin column NAME X            prints the colour of the window's pixels at column X, top to
 *                                 bottom, one RRGGBB a line
 * Keys and clicks go through the XTEST extension, so the program sees them as real input. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int ignore_errors(Display* display, XErrorEvent* event)
{
    (void)display;
    (void)event;
    return 0;
}

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static void sleep_ms(int ms)
{
    struct timespec ts = { ms / 1000, (long)(ms % 1000) * 1000000L };
    nanosleep(&ts, NULL);
}

/* The topmost mapped child of the root whose name is NAME, or 0. */
static Window find_window(Display* display, char const* name)
{
    Window root = 0, parent = 0, *children = NULL, found = 0;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned i = count; i-- > 0 && !found;) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        char* title = NULL;
        if (XFetchName(display, children[i], &title) && title) {
            if (strcmp(title, name) == 0)
                found = children[i];
            XFree(title);
        }
    }
    if (children)
        XFree(children);
    return found;
}

static Window wait_window(Display* display, char const* name, double seconds)
{
    double deadline = now_ms() + seconds * 1000;
    while (now_ms() < deadline) {
        Window window = find_window(display, name);
        if (window)
            return window;
        sleep_ms(20);
    }
    return 0;
}

/* The window's pixels, or NULL while it cannot be read. */
static XImage* grab(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return NULL;
    return XGetImage(
        display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, AllPlanes, ZPixmap);
}

/* Whether the image holds more than one colour: a blank (cleared) window is one colour. */
static int painted(XImage* image)
{
    unsigned long first = XGetPixel(image, 0, 0);
    for (int y = 0; y < image->height; y += 2)
        for (int x = 0; x < image->width; x += 2)
            if (XGetPixel(image, x, y) != first)
                return 1;
    return 0;
}

/* Whether the image shows text: a pixel darker than #606060 (a placeholder's borders and fills
 * are light). */
static int has_text(XImage* image)
{
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            if (((pixel & image->red_mask) >> 16) < 0x60 && ((pixel & image->green_mask) >> 8) < 0x60
                && (pixel & image->blue_mask) < 0x60)
                return 1;
        }
    return 0;
}

static uint64_t checksum(XImage* image)
{
    uint64_t sum = 1469598103934665603ULL;
    for (int y = 0; y < image->height; y += 2)
        for (int x = 0; x < image->width; x += 2)
            sum = (sum ^ XGetPixel(image, x, y)) * 1099511628211ULL;
    return sum;
}

static int paint(Display* display, char const* name, double seconds, char** command)
{
    double start = now_ms();
    pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        /* Its output goes to our standard error: whoever reads our answer waits for no one else. */
        dup2(2, 1);
        execvp(command[0], command);
        _exit(127);
    }
    double deadline = start + seconds * 1000, mapped = -1;
    while (now_ms() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            printf("map_ms=%.0f paint_ms=none pid=%d exited=%d\n", mapped, (int)pid, status);
            return 1;
        }
        Window window = find_window(display, name);
        if (window) {
            if (mapped < 0)
                mapped = now_ms() - start;
            XImage* image = grab(display, window);
            if (image) {
                int done = painted(image);
                XDestroyImage(image);
                if (done) {
                    printf("map_ms=%.0f paint_ms=%.0f pid=%d start=%.0f\n", mapped, now_ms() - start, (int)pid,
                        start);
                    return 0;
                }
            }
        }
        sleep_ms(5);
    }
    printf("map_ms=%.0f paint_ms=none pid=%d\n", mapped, (int)pid);
    return 1;
}

static int settle(Display* display, char const* name, double seconds, int quiet_ms)
{
    Window window = wait_window(display, name, seconds);
    if (!window)
        return 1;
    double deadline = now_ms() + seconds * 1000, since = now_ms();
    uint64_t last = 0;
    while (now_ms() < deadline) {
        XImage* image = grab(display, window);
        if (image) {
            uint64_t sum = checksum(image);
            XDestroyImage(image);
            if (sum != last) {
                last = sum;
                since = now_ms();
            } else if (now_ms() - since >= quiet_ms) {
                printf("last_change=%.0f\n", since);
                return 0;
            }
        }
        sleep_ms(50);
    }
    printf("last_change=%.0f\n", since);
    return 1;
}

static uint64_t region_sum(Display* display, Window window, int const* box);
static int save_image(XImage* image, char const* file);

static int watch(Display* display, char const* name, double seconds, int quiet_ms, char const* rectangle)
{
    int box[4];
    if (sscanf(rectangle, "%d,%d,%d,%d", &box[0], &box[1], &box[2], &box[3]) != 4)
        return 2;
    Window window = wait_window(display, name, seconds);
    if (!window)
        return 1;
    double deadline = now_ms() + seconds * 1000, since = now_ms(), drawn = -1, placed = -1;
    uint64_t last = 0, last_region = 0;
    int changes = 0;
    int result = 1;
    char const* frames = getenv("XWIN_FRAMES");
    while (now_ms() < deadline) {
        XImage* image = grab(display, window);
        if (image) {
            uint64_t sum = checksum(image);
            double now = now_ms();
            if (frames && sum != last) {
                char file[4096];
                snprintf(file, sizeof file, "%s/frame-%06.0f.png", frames, now);
                save_image(image, file);
            }
            XDestroyImage(image);
            if (sum != last) {
                last = sum;
                since = now;
                uint64_t region = region_sum(display, window, box);
                if (drawn < 0) {
                    XImage* part = XGetImage(
                        display, window, box[0], box[1], (unsigned)box[2], (unsigned)box[3], AllPlanes, ZPixmap);
                    if (part && has_text(part)) {
                        drawn = placed = now;
                        last_region = region;
                    }
                    if (part)
                        XDestroyImage(part);
                } else if (region != last_region) {
                    last_region = region;
                    placed = now;
                    changes += 1;
                }
            } else if (now - since >= quiet_ms) {
                result = 0;
                break;
            }
        }
        sleep_ms(5);
    }
    printf("last_change=%.0f drawn=%.0f placed=%.0f changes=%d\n", since, drawn, placed, drawn < 0 ? -1 : changes);
    return result;
}

/* Waits until the rectangle has not changed for QUIET_MS, at most SECONDS; its last checksum. */
static uint64_t still(Display* display, Window window, int const* box, int quiet_ms, double seconds)
{
    double deadline = now_ms() + seconds * 1000, since = now_ms();
    uint64_t last = region_sum(display, window, box);
    while (now_ms() < deadline && now_ms() - since < quiet_ms) {
        sleep_ms(5);
        uint64_t sum = region_sum(display, window, box);
        if (sum != last) {
            last = sum;
            since = now_ms();
        }
    }
    return last;
}

static int firstkey(Display* display, char const* name, double seconds, char const* key, int eaten, int count,
    int interval_ms, char const* rectangle, char** command)
{
    int box[4];
    if (sscanf(rectangle, "%d,%d,%d,%d", &box[0], &box[1], &box[2], &box[3]) != 4 || count <= 0 || count > 10000)
        return 2;
    KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key));
    KeyCode erase = XKeysymToKeycode(display, XStringToKeysym("BackSpace"));
    if (!code || !erase)
        return 2;
    double start = now_ms();
    pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        dup2(2, 1);
        execvp(command[0], command);
        _exit(127);
    }
    Window window = wait_window(display, name, seconds);
    if (!window) {
        printf("first_ms=-1 through=0 sent=0 pid=%d\n", (int)pid);
        return 1;
    }
    double* sent = calloc((size_t)count, sizeof *sent);
    if (!sent)
        return 2;
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    for (int i = 0; i < count; ++i) {
        double due = now_ms();
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
        sent[i] = due - start;
        double next = due + interval_ms;
        while (now_ms() < next)
            sleep_ms(1);
    }
    uint64_t last = still(display, window, box, 1000, seconds);
    int through = 0;
    for (int i = 0; i <= count; ++i) {
        XTestFakeKeyEvent(display, erase, True, CurrentTime);
        XTestFakeKeyEvent(display, erase, False, CurrentTime);
        XSync(display, False);
        uint64_t now = still(display, window, box, 300, 5);
        if (now == last)
            break;
        last = now;
        through += 1;
    }
    int first_key = count - through - eaten;
    double first = through > 0 && first_key >= 0 ? sent[first_key] : -1;
    printf("first_ms=%.0f through=%d sent=%d pid=%d\n", first, through, count, (int)pid);
    free(sent);
    return 0;
}

static int save_image(XImage* image, char const* file)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image->width, image->height);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            guchar* out = pixels + y * stride + x * 3;
            out[0] = (guchar)((pixel & image->red_mask) >> 16);
            out[1] = (guchar)((pixel & image->green_mask) >> 8);
            out[2] = (guchar)(pixel & image->blue_mask);
        }
    }
    GError* error = NULL;
    int ok = gdk_pixbuf_save(pixbuf, file, "png", &error, NULL);
    if (!ok) {
        fprintf(stderr, "xwin: %s\n", error ? error->message : "cannot save");
        g_clear_error(&error);
    }
    g_object_unref(pixbuf);
    return ok ? 0 : 1;
}

static int shot(Display* display, char const* file)
{
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(
        display, root, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return 1;
    int result = save_image(image, file);
    XDestroyImage(image);
    return result;
}

static void focus(Display* display, Window window)
{
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(
        display, window, DefaultRootWindow(display), attributes.width / 2, 16, &x, &y, &child);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    sleep_ms(50);
}

static int type_keys(Display* display, char const* combo)
{
    char buffer[128];
    snprintf(buffer, sizeof buffer, "%s", combo);
    KeyCode codes[8];
    int count = 0;
    for (char* part = strtok(buffer, "+"); part && count < 8; part = strtok(NULL, "+")) {
        char const* name = part;
        if (strcmp(part, "ctrl") == 0)
            name = "Control_L";
        else if (strcmp(part, "shift") == 0)
            name = "Shift_L";
        else if (strcmp(part, "alt") == 0)
            name = "Alt_L";
        KeySym sym = XStringToKeysym(name);
        KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (!code) {
            fprintf(stderr, "xwin: unknown key %s\n", part);
            return 1;
        }
        codes[count++] = code;
    }
    for (int i = 0; i < count; ++i)
        XTestFakeKeyEvent(display, codes[i], True, CurrentTime);
    for (int i = count; i-- > 0;)
        XTestFakeKeyEvent(display, codes[i], False, CurrentTime);
    XSync(display, False);
    sleep_ms(80);
    return 0;
}

static int click(Display* display, Window window, int x, int y)
{
    Window child;
    int rx = 0, ry = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(display, -1, rx, ry, CurrentTime);
    XSync(display, False);
    sleep_ms(150);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    sleep_ms(80);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    sleep_ms(80);
    return 0;
}

/* A checksum of a rectangle of the window's pixels; 0 while it cannot be read. */
static uint64_t region_sum(Display* display, Window window, int const* box)
{
    XImage* image = XGetImage(display, window, box[0], box[1], (unsigned)box[2], (unsigned)box[3], AllPlanes, ZPixmap);
    if (!image)
        return 0;
    uint64_t sum = checksum(image);
    XDestroyImage(image);
    return sum;
}

enum { MAX_BOXES = 4 };

static int keytime(Display* display, Window window, int quiet_ms, char const* key, char** boxes, int count)
{
    int box[MAX_BOXES][4];
    uint64_t last[MAX_BOXES];
    double changed[MAX_BOXES];
    if (count > MAX_BOXES)
        return 2;
    for (int i = 0; i < count; ++i) {
        if (sscanf(boxes[i], "%d,%d,%d,%d", &box[i][0], &box[i][1], &box[i][2], &box[i][3]) != 4)
            return 2;
        last[i] = region_sum(display, window, box[i]);
        changed[i] = -1;
    }
    KeySym sym = XStringToKeysym(key);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (!code) {
        fprintf(stderr, "xwin: unknown key %s\n", key);
        return 2;
    }
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    double start = now_ms(), since = start;
    /* Still for QUIET_MS after the last change, or 5 s with no change at all. */
    while (now_ms() - since < quiet_ms && now_ms() - start < 5000) {
        for (int i = 0; i < count; ++i) {
            uint64_t sum = region_sum(display, window, box[i]);
            if (sum && sum != last[i]) {
                last[i] = sum;
                since = now_ms();
                changed[i] = since - start;
            }
        }
        if (changed[0] < 0 && count > 0)
            since = now_ms();
        sleep_ms(1);
    }
    printf("ms=");
    for (int i = 0; i < count; ++i) {
        if (changed[i] < 0)
            printf("%snone", i ? "," : "");
        else
            printf("%s%.1f", i ? "," : "", changed[i]);
    }
    printf("\n");
    return 0;
}

int main(int argc, char** argv)
{
    signal(SIGCHLD, SIG_DFL);
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xwin: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    char const* command = argc > 1 ? argv[1] : "";
    int result = 2;
    if (strcmp(command, "paint") == 0 && argc > 5 && strcmp(argv[4], "--") == 0) {
        result = paint(display, argv[2], atof(argv[3]), argv + 5);
    } else if (strcmp(command, "wait") == 0 && argc == 4) {
        result = wait_window(display, argv[2], atof(argv[3])) ? 0 : 1;
    } else if (strcmp(command, "settle") == 0 && argc == 5) {
        result = settle(display, argv[2], atof(argv[3]), atoi(argv[4]));
    } else if (strcmp(command, "watch") == 0 && argc == 6) {
        result = watch(display, argv[2], atof(argv[3]), atoi(argv[4]), argv[5]);
    } else if (strcmp(command, "firstkey") == 0 && argc > 10 && strcmp(argv[9], "--") == 0) {
        result = firstkey(
            display, argv[2], atof(argv[3]), argv[4], atoi(argv[5]), atoi(argv[6]), atoi(argv[7]), argv[8], argv + 10);
    } else if (strcmp(command, "sum") == 0 && argc == 3) {
        Window window = find_window(display, argv[2]);
        XImage* image = window ? grab(display, window) : NULL;
        if (image) {
            printf("%llx\n", (unsigned long long)checksum(image));
            XDestroyImage(image);
            result = 0;
        } else {
            result = 1;
        }
    } else if (strcmp(command, "column") == 0 && argc == 4) {
        Window window = find_window(display, argv[2]);
        XImage* image = window ? grab(display, window) : NULL;
        int x = atoi(argv[3]);
        result = 1;
        if (image && x >= 0 && x < image->width) {
            for (int y = 0; y < image->height; ++y)
                printf("%06lx\n", XGetPixel(image, x, y) & 0xffffffUL);
            result = 0;
        }
        if (image)
            XDestroyImage(image);
    } else if (strcmp(command, "shot") == 0 && argc == 3) {
        result = shot(display, argv[2]);
    } else if (strcmp(command, "key") == 0 && argc > 3) {
        Window window = find_window(display, argv[2]);
        if (!window) {
            fprintf(stderr, "xwin: no window %s\n", argv[2]);
            result = 1;
        } else {
            focus(display, window);
            result = 0;
            for (int i = 3; i < argc && result == 0; ++i)
                result = type_keys(display, argv[i]);
        }
    } else if (strcmp(command, "click") == 0 && argc == 5) {
        Window window = find_window(display, argv[2]);
        result = window ? click(display, window, atoi(argv[3]), atoi(argv[4])) : 1;
    } else if (strcmp(command, "keytime") == 0 && argc > 5) {
        Window window = find_window(display, argv[2]);
        result = window ? keytime(display, window, atoi(argv[3]), argv[4], argv + 5, argc - 5) : 1;
    } else if (strcmp(command, "move") == 0 && argc == 4) {
        XTestFakeMotionEvent(display, -1, atoi(argv[2]), atoi(argv[3]), CurrentTime);
        XSync(display, False);
        result = 0;
    } else {
        fprintf(stderr, "usage: xwin paint|wait|settle|watch|firstkey|sum|shot|key|click|keytime|move|column ... (see the source)\n");
    }
    XCloseDisplay(display);
    return result;
}
