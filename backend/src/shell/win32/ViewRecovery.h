#pragma once

#include <functional>

namespace marl::shell {

// Which of the web view's processes failed, as its runtime reports it.
enum class ViewFailure {
    // The browser process exited: the view is closed for good, and the window blank.
    BrowserExited,
    // The page's renderer exited: the view shows an error page.
    RenderExited,
    // The page's renderer hangs (reported again every few seconds while it does).
    RenderUnresponsive,
    // A process the runtime starts again itself (the GPU's, a utility's, a frame's renderer).
    Other,
};

// Brings the page back after one of the web view's processes failed (a runtime update, a GPU
// reset, an antivirus), so the window never stays blank: a page whose renderer went or hangs is
// loaded again; a view whose browser went is made again, on the same frame. Each step that brings
// no page back gives way to the next: a page loaded again whose renderer fails before it has
// loaded gets a view made again, and a view made again that fails before a page has loaded in it
// is given up (a runtime that fails as it starts would fail the same way every time).
class ViewRecovery {
public:
    struct Actions {
        std::function<void()> reload;
        std::function<void()> recreate;
        std::function<void()> give_up;
    };

    explicit ViewRecovery(Actions actions);

    void failed(ViewFailure failure);
    // A page of the application loaded in the view.
    void page_loaded();

private:
    enum class Since { PageLoaded, Reloaded, MadeAgain, GivenUp };

    Actions m_actions;
    Since m_since { Since::PageLoaded };
};

}
