#pragma once

#include <commands/Resolver.h>
#include <core/Error.h>
#include <shell/AppContext.h>
#include <shell/UiThread.h>
#include <shell/win32/Frame.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace marl::shell {

// The web view's own origin: a name under .localhost never leaves the machine, and every request
// to it is answered from the embedded files before any network is asked.
constexpr std::string_view WEBVIEW_ORIGIN = "http://marl.localhost";

// The WebView2 loader (WebView2Loader.dll, shipped beside the program), which finds the runtime
// installed on the machine and starts it.
class WebViewRuntime {
public:
    // Loads the loader from `folder` (the program's own), never from the search path, and asks
    // it for the installed runtime. Fails with why the window cannot be shown: NotFound when the
    // machine has no WebView2 runtime; Io when the loader is not in the folder or is not one
    // this program can use.
    static ErrorOr<std::shared_ptr<WebViewRuntime>> find(std::filesystem::path const& folder);
    ~WebViewRuntime();

    std::string const& version() const;
    // The loader's CreateCoreWebView2EnvironmentWithOptions: `options` and `handler` are the
    // SDK's interfaces. Answers its HRESULT.
    long create_environment(wchar_t const* data_folder, void* options, void* handler) const;

    struct Impl;
    explicit WebViewRuntime(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> m_impl;
};

struct WebViewOptions {
    std::string start_page;
    // Where the page's browser storage lives: a per-user folder that stays between versions.
    std::filesystem::path data_folder;
    AssetProvider assets;
    // Run in the page before any of its scripts.
    std::string user_script;
};

// What the view hands back, always on the main thread.
struct WebViewEvents {
    // A call from the page: the page's address, the message text, and the resolver that answers it.
    std::function<void(std::string page_address, std::string message, commands::Resolver reply)> on_call;
    // A user's click on a link away from the application, which the view itself refuses.
    std::function<void(std::string const& address)> open_externally;
    // A page of the application's origin is loading: it has asked for no event yet.
    std::function<void()> on_new_page;
    // The runtime could not make the view after all, or could not bring it back.
    std::function<void(Error)> on_failed;
};

// The WebView2 view that fills the frame's client area, on the application's origin. The
// runtime makes it asynchronously: the page loads once the message loop runs. The frame holds
// it once it is made, and it follows the window from there. When one of the runtime's processes
// fails, the page is loaded again or the view made again in the same frame (ViewRecovery); a
// page loaded again hears no answer to a call the page before it made.
class WebView {
public:
    // Main thread, which must be in a single-threaded COM apartment. The frame outlives the view.
    static ErrorOr<std::unique_ptr<WebView>> create(std::shared_ptr<WebViewRuntime> runtime, Frame& frame,
        WebViewOptions options, WebViewEvents events, UiThread ui);
    // Main thread.
    ~WebView();

    // Main thread; nothing until the view is made.
    void evaluate(std::string const& script);

    struct Impl;

private:
    explicit WebView(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

}
