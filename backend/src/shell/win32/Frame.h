#pragma once

#include <core/AppHandle.h>
#include <core/Error.h>
#include <desktop/WindowState.h>
#include <shell/AppContext.h>
#include <shell/PageShell.h>
#include <shell/ShellWindow.h>
#include <shell/UiThread.h>
#include <shell/win32/FramedView.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace marl::shell {

// WM_NCHITTEST's answer for a point of a window without a system frame: a band `border` pixels
// wide inside each edge resizes (the corners take `border` of both edges), and the rest is the
// page's, which draws its own title bar and starts its drags itself. A maximized window has no
// edge to resize from. Points outside the window are nowhere (HTNOWHERE).
long frame_hit_test(FrameRect window, int x, int y, int border, bool maximized);

// The WM_NCHITTEST code of the edge that a resize from `direction` moves.
long resize_hit_code(ResizeDirection direction);

// The monitor edges an auto-hiding taskbar waits on.
struct ScreenEdges {
    bool left { false };
    bool top { false };
    bool right { false };
    bool bottom { false };
};

// The client area of a maximized window without a system frame, from the window's rectangle: the
// system makes it reach past the monitor's work area by its frame's width (`frame_x`, `frame_y`),
// which is taken off again. An auto-hiding taskbar slides out only when the pointer reaches an
// edge the window leaves uncovered: on each edge in `hidden_taskbars`, `gap` pixels more stay
// free.
FrameRect maximized_client_area(
    FrameRect window, int frame_x, int frame_y, ScreenEdges hidden_taskbars, int gap);

// Makes the process per-monitor DPI aware (v2, or v1 where the system has no v2): windows made
// after it get the pixels of the monitor they are on, and WM_DPICHANGED when that changes. Fails
// with the system's text when the process cannot be made so.
ErrorOr<void> make_process_dpi_aware();

struct FrameOptions {
    WindowConfig config;
    // The saved state to open with; none opens as on a first start (placed by the system).
    std::optional<desktop::WindowStateRecord> restore;
    // PNG bytes; empty sets no icon.
    std::span<unsigned char const> icon;
};

// What the frame hands back, always on the main thread.
struct FrameEvents {
    // An event for every window: "marl://close-requested", "marl://resized".
    std::function<void(std::string_view name, std::string payload)> emit;
    std::function<void()> on_destroyed;
};

// The one top-level window, without a system title bar or frame (the page draws its own), with
// the configuration's size limits, and the system's shadow. The view it holds fills its client
// area, and follows the window: its size and place, whether it can be seen, and the keyboard
// after every activation.
// Sizes and places are the system's pixels; the configuration's logical sizes (the first start's
// size, the minimum) are scaled by the DPI of the monitor the window is on, and follow it to
// another monitor (WM_DPICHANGED).
class Frame final : public ShellWindow {
public:
    // Main thread. Shows the window, focused. Fails with the system's text.
    static ErrorOr<std::unique_ptr<Frame>> create(FrameOptions options, FrameEvents events, UiThread ui);
    // Main thread: destroys a window still there.
    ~Frame() override;

    // Any thread: carried to the main thread; nothing once the window is destroyed.
    void show() override;
    void unminimize() override;
    void set_focus() override;
    void hide() override;
    void minimize() override;
    void toggle_maximize() override;
    // While the page listens for "marl://close-requested" it hears of the close and decides;
    // otherwise the window is destroyed. The system's close (Alt+F4, the taskbar) comes here too.
    void close() override;
    void destroy() override;

    // Any thread.
    bool alive() const override;

    // Main thread only.
    bool is_maximized() const override;
    ErrorOr<void> start_dragging() override;
    ErrorOr<void> start_resize_dragging(ResizeDirection direction) override;
    // The view that fills the client area from now on (none lets the last one go): it is told
    // the window's client area and whether it can be seen at once, and gets the keyboard when
    // the window is active.
    void hold_view(std::shared_ptr<FramedView> view);
    void set_listening(std::string_view event, bool listening) override;
    // A new page has asked for no event yet.
    void forget_listening();
    // The state to save: kept current while the window lives, so it is known after it is gone.
    desktop::WindowStateRecord state() const override;
    // The window's handle (HWND); none once destroyed.
    void* handle() const;
    // The client area, in client coordinates.
    FrameRect client_area() const;
    // The DPI the window's sizes are scaled by.
    int dpi() const;

    struct Impl;

private:
    explicit Frame(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}
