#pragma once

#include <desktop/WindowState.h>
#include <shell/PageShell.h>

#include <string_view>

namespace marl::shell {

// The native shell's one window with its page, whatever the platform draws it with.
class ShellWindow : public PageWindow {
public:
    // Any thread. False once the window is destroyed; the object stays.
    virtual bool alive() const = 0;
    // Main thread. Whether the page listens for `event` ("marl://close-requested" decides what
    // closing means).
    virtual void set_listening(std::string_view event, bool listening) = 0;
    // Main thread. The state to save, known after the window is gone as well.
    virtual desktop::WindowStateRecord state() const = 0;
};

}
