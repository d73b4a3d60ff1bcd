#pragma once

#include <core/AppHandle.h>
#include <core/Error.h>
#include <shell/loopback/LoopbackServer.h>

#include <functional>
#include <memory>
#include <string>

namespace marl::shell {

// The page in the user's default browser, for a machine without the WebView2 runtime: served on
// 127.0.0.1 by the loopback transport (the token's rules are that transport's), and opened
// through the opener. It stands for the window "main": bringing it forward opens the page again;
// the rest of the window's operations have nothing to act on.
class BrowserPage final : public AppWindow {
public:
    struct Options {
        std::shared_ptr<HeadlessShell> shell;
        DispatchFunction dispatch;
        NameFunction is_command;
        FileFunction files;
        // Opens an address in the default browser; fails with the reason.
        std::function<ErrorOr<void>(std::string const&)> open;
    };

    // Starts serving on a free port with a fresh token and opens the page. Fails when the
    // server cannot start or the page cannot be opened.
    static ErrorOr<std::unique_ptr<BrowserPage>> start(Options options);
    // Stops serving, waiting a moment at most for calls still running.
    ~BrowserPage() override;

    void show() override { }
    void unminimize() override { }
    // Opens the page again: the browser brings it forward in a tab of its own.
    void set_focus() override;
    void hide() override { }
    void minimize() override { }
    void toggle_maximize() override { }
    void close() override { }
    void destroy() override { }

private:
    BrowserPage(Options options, std::unique_ptr<LoopbackServer> server);
    ErrorOr<void> open_page() const;

    Options m_options;
    std::unique_ptr<LoopbackServer> m_server;
};

// The text of the message box that says the runtime is missing, with its installer's address.
std::string missing_runtime_text();
// The text of the message box that says the program's own WebView2 loader is missing or unusable.
std::string missing_loader_text();
// The message box's text for why WebViewRuntime::find failed: the runtime's when the machine has
// none (NotFound), the loader's otherwise.
std::string unavailable_text(Error const& why);

}
