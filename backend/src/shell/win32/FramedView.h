#pragma once

namespace marl::shell {

// A rectangle in screen pixels, right and bottom exclusive.
struct FrameRect {
    int left { 0 };
    int top { 0 };
    int right { 0 };
    int bottom { 0 };

    bool operator==(FrameRect const&) const = default;
};

// The view that fills a frame's client area, as the frame drives it: the web view's controller in
// the program, a recorder in tests. The frame tells it of every change, on the main thread.
class FramedView {
public:
    virtual ~FramedView() = default;

    // The client area, in client coordinates, after a resize or a move (its pop-ups open where
    // the window is now).
    virtual void set_bounds(FrameRect client) = 0;
    // Whether the page can be seen: false while the window is minimized or hidden, so the page's
    // visibility changes and its rendering pauses.
    virtual void set_visible(bool visible) = 0;
    // The keyboard goes to the page: a child's view does not get it back by itself when its
    // window is activated.
    virtual void move_focus() = 0;
};

}
