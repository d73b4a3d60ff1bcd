#pragma once

#include <commands/Resolver.h>
#include <core/AppHandle.h>
#include <core/Error.h>

#include <memory>
#include <string>
#include <string_view>

namespace marl::desktop {
class Updater;
}

namespace marl::shell {

// The edges a window is resized from, as the page names them.
enum class ResizeDirection {
    North,
    South,
    East,
    West,
    NorthEast,
    NorthWest,
    SouthEast,
    SouthWest,
};

// The window whose page asks for the shell's operations.
class PageWindow : public AppWindow {
public:
    virtual bool is_maximized() const = 0;
    // A move drag from where the pointer is; fails with the reason.
    virtual ErrorOr<void> start_dragging() = 0;
    virtual ErrorOr<void> start_resize_dragging(ResizeDirection direction) = 0;
};

// What a shell does for the page's shell operations. Each shell (the native window, the headless
// one) implements it; dispatch_operation holds the rules they share: arguments, grants of scope,
// failure texts and the order of the checks.
class PageShell {
public:
    virtual ~PageShell() = default;

    // The page's window; none once it is gone.
    virtual PageWindow* page_window() = 0;
    // Whether the page listens for `event` ("marl://close-requested" decides what closing means).
    virtual void set_listening(std::string_view event, bool listening) = 0;
    // None when the program registered no updater.
    virtual std::shared_ptr<desktop::Updater> updater() = 0;
    // Opens an address that the opener's scope has admitted; fails with the reason.
    virtual ErrorOr<void> open_address(std::string const& address) = 0;
    // Starts the program again and ends this run, this run giving up first what would stop the
    // new one. `reply` is answered with null once the new program has started, and the run ends
    // after the answer; or with the reason it could not start, this run going on.
    virtual void restart(commands::Resolver reply) = 0;
    // The running version text.
    virtual std::string version() const = 0;
    // The window a prompt of the system is shown in front of (see EventSink::prompt_owner).
    virtual NativeWindow prompt_owner() const { return 0; }
};

}
