/*
 * Hosts the application's page in a WebView2 control on a Frame and carries calls, files and
 * failures between them. WebViewRuntime::find loads the runtime's loader; WebView::create then
 * starts a chain of asynchronous steps, start, on_environment and on_controller, the last of which
 * makes the view, sets it up, gives it to the frame and loads the start page. From then on the
 * runtime's events reach Impl's on_ methods through handlers that hold it weakly. Two counters and
 * the closed flag, shared by these methods, turn away answers and failures that belong to an
 * earlier page or view.
 */
#include <shell/win32/WebView.h>

#include <platform/KnownFolders.h>
#include <platform/OsError.h>
#include <platform/Utf16.h>
#include <shell/Bridge.h>
#include <shell/win32/ViewRecovery.h>
#include <shell/win32/ViewSettings.h>
#include <shell/win32/Wide.h>

#include <windows.h>

#include <WebView2.h>
#include <shlwapi.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <utility>

namespace marl::shell {

namespace {

// The browser features that a shell for one page has no use for, switched off as the defaults.
constexpr wchar_t BROWSER_ARGUMENTS[] = L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// A debug build (one without NDEBUG) keeps the developer tools; a shipped one has none, so no one
// at the keyboard gets a console that can call every command.
#ifdef NDEBUG
constexpr bool DEVELOPER_TOOLS = false;
#else
constexpr bool DEVELOPER_TOOLS = true;
#endif

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// Takes a string that the runtime allocated, and frees it.
std::string take_text(LPWSTR text)
{
    // A getter that failed leaves its pointer null, so callers can pass the result on unchecked
    // and get an empty string.
    if (!text)
        return {};
    auto out = platform::to_utf8_replacing(std::u16string_view(reinterpret_cast<char16_t const*>(text)));
    CoTaskMemFree(text);
    return out;
}

// COM strings returned to a caller are freed by that caller with CoTaskMemFree, so they must come
// from CoTaskMemAlloc. The size counts the terminator: "abc" takes 4 units, 8 bytes. Null when
// memory runs out.
LPWSTR copy_for_caller(wchar_t const* text)
{
    auto size = (std::wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

// For example 0x80070002 has the Win32 facility and code 2, so it gives the system's text for
// error 2; E_FAIL has another facility and gives "error 0x80004005".
std::string hresult_text(HRESULT result)
{
    // Most of the runtime's failures are the system's own errors in an HRESULT.
    if (HRESULT_FACILITY(result) == FACILITY_WIN32)
        return platform::os_error_text(
            std::error_code(static_cast<int>(HRESULT_CODE(result)), std::system_category()));
    return fmt::format("error 0x{:08X}", static_cast<unsigned long>(result));
}

// An owned COM reference.
template<class T> class Com {
public:
    Com() = default;
    // A plain copy would release the same reference twice, so sharing an object goes through
    // hold(), which adds a reference.
    Com(Com const&) = delete;
    Com& operator=(Com const&) = delete;
    ~Com() { reset(); }
    void reset()
    {
        if (m_object)
            m_object->Release();
        m_object = nullptr;
    }
    // Keeps a reference of its own to `object`.
    void hold(T* object)
    {
        // The new reference is taken before the old one is released: holding the object already
        // held would otherwise free it in between.
        if (object)
            object->AddRef();
        reset();
        m_object = object;
    }
    // For calls that return an object through a pointer. Such a call hands over a reference that
    // is already counted, so none is added here, and the old one is released first because the
    // call overwrites the pointer.
    T** out()
    {
        reset();
        return &m_object;
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object { nullptr };
};

// One of the runtime's completion or event handlers, as a function.
template<class Interface, class... Args> class Handler final : public Interface {
public:
    Handler(IID const& iid, std::function<HRESULT(Args...)> body)
        : m_iid(iid)
        , m_body(std::move(body))
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // The interface's ID is passed to the constructor, as this template serves many
        // interfaces. Each pointer handed out carries a reference that the receiver must release.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, m_iid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_count; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = --m_count;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_body(args...); }

private:
    // Private, so a handler can only live on the heap and only Release() can end it.
    ~Handler() = default;
    IID m_iid;
    std::function<HRESULT(Args...)> m_body;
    // Starts at 1, the creator's own reference, which with_handler gives up once the runtime has
    // had the chance to take one.
    std::atomic<ULONG> m_count { 1 };
};

// Hands a new handler to `add`, which takes its own reference.
template<class Interface, class... Args, class Add>
HRESULT with_handler(IID const& iid, std::function<HRESULT(Args...)> body, Add add)
{
    auto* handler = new Handler<Interface, Args...>(iid, std::move(body));
    HRESULT result = add(handler);
    // If `add` failed and kept nothing, this was the last reference and the handler is freed here;
    // otherwise it lives as long as the runtime holds it.
    handler->Release();
    return result;
}

// The environment's options: the default browser arguments, the SDK's runtime version as the
// oldest one that will do, and nothing else.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_count; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = --m_count;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override
    {
        return give(BROWSER_ARGUMENTS, value);
    }
    // The setters refuse because the values are fixed; the runtime only reads them through the
    // getters.
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(L"", value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override
    {
        return give(MARL_WEBVIEW2_TARGET_VERSION, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override
    {
        if (!allow)
            return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

private:
    // Each getter returns a fresh copy that the caller frees. Running out of memory is reported as
    // an error, so a null string never comes with S_OK.
    static HRESULT give(wchar_t const* text, LPWSTR* value)
    {
        if (!value)
            return E_POINTER;
        *value = copy_for_caller(text);
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    std::atomic<ULONG> m_count { 1 };
};

// The frame's calls, on the view's controller.
class ControllerView final : public FramedView {
public:
    // Takes a reference of its own, so the controller object outlives the pointer passed in for as
    // long as the frame keeps this view.
    explicit ControllerView(ICoreWebView2Controller* controller) { m_controller.hold(controller); }

    void set_bounds(FrameRect client) override
    {
        RECT bounds { client.left, client.top, client.right, client.bottom };
        m_controller->put_Bounds(bounds);
        // put_Bounds speaks only of the client area, which a move of the window leaves unchanged,
        // so the runtime has to be told of the new screen position separately.
        m_controller->NotifyParentWindowPositionChanged();
    }
    void set_visible(bool visible) override { m_controller->put_IsVisible(visible ? TRUE : FALSE); }
    void move_focus() override { m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }

private:
    Com<ICoreWebView2Controller> m_controller;
};

// Maps each ViewSetting to the runtime's own setter. The results are not looked at: a setting the
// runtime refuses keeps its value and the rest are still put.
class SettingsPuts final : public ViewSettings {
public:
    explicit SettingsPuts(ICoreWebView2Settings* settings) { m_settings.hold(settings); }

    void put(ViewSetting setting, bool enabled) override
    {
        BOOL value = enabled ? TRUE : FALSE;
        switch (setting) {
        case ViewSetting::Scripts:
            m_settings->put_IsScriptEnabled(value);
            return;
        case ViewSetting::WebMessages:
            m_settings->put_IsWebMessageEnabled(value);
            return;
        case ViewSetting::ZoomControl:
            m_settings->put_IsZoomControlEnabled(value);
            return;
        case ViewSetting::DeveloperTools:
            m_settings->put_AreDevToolsEnabled(value);
            return;
        case ViewSetting::DefaultContextMenus:
            m_settings->put_AreDefaultContextMenusEnabled(value);
            return;
        case ViewSetting::StatusBar:
            m_settings->put_IsStatusBarEnabled(value);
            return;
        case ViewSetting::BrowserAcceleratorKeys: {
            // A runtime older than this setting has no such interface, and keeps its keys.
            Com<ICoreWebView2Settings3> newer;
            if (SUCCEEDED(m_settings->QueryInterface(
                    IID_ICoreWebView2Settings3, reinterpret_cast<void**>(newer.out())))
                && newer)
                newer->put_AreBrowserAcceleratorKeysEnabled(value);
            return;
        }
        }
    }

private:
    Com<ICoreWebView2Settings> m_settings;
};

// The default also takes in kinds that are not named here, so ViewRecovery leaves them alone
// instead of reloading a working page.
ViewFailure failure_of(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
{
    switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        return ViewFailure::BrowserExited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        return ViewFailure::RenderExited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        return ViewFailure::RenderUnresponsive;
    default:
        return ViewFailure::Other;
    }
}

}

struct WebViewRuntime::Impl {
    HMODULE loader { nullptr };
    // Points into the loader's code, so it is valid only until the destructor frees the library.
    CreateEnvironment create_environment { nullptr };
    std::string version;

    ~Impl()
    {
        if (loader)
            FreeLibrary(loader);
    }
};

WebViewRuntime::WebViewRuntime(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

WebViewRuntime::~WebViewRuntime() = default;

std::string const& WebViewRuntime::version() const
{
    return m_impl->version;
}

// The void pointers keep WebView2's types out of the signature. They must really be the two
// interfaces cast to here, since nothing checks them.
long WebViewRuntime::create_environment(wchar_t const* data_folder, void* options, void* handler) const
{
    return m_impl->create_environment(nullptr, data_folder,
        static_cast<ICoreWebView2EnvironmentOptions*>(options),
        static_cast<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*>(handler));
}

ErrorOr<std::shared_ptr<WebViewRuntime>> WebViewRuntime::find(std::filesystem::path const& folder)
{
    auto file = folder / L"WebView2Loader.dll";
    auto impl = std::make_unique<Impl>();
    // The loader by its full path, beside the program; its own dependencies from the system's
    // folder only (the loader's folder, which LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR would search first,
    // may hold files another user put there).
    impl->loader = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!impl->loader)
        return Error::formatted(ErrorKind::Io, "the WebView2 loader {} cannot be loaded: {}", file.string(),
            platform::os_error_text(platform::last_os_error()));
    // GetProcAddress returns null for a name the library does not export; both entries are checked
    // together below before either is called.
    impl->create_environment = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(impl->loader, "CreateCoreWebView2EnvironmentWithOptions")));
    auto available = reinterpret_cast<AvailableVersion>(reinterpret_cast<void*>(
        GetProcAddress(impl->loader, "GetAvailableCoreWebView2BrowserVersionString")));
    if (!impl->create_environment || !available)
        return Error::formatted(
            ErrorKind::Io, "the WebView2 loader {} is not one this program can use", file.string());
    LPWSTR version = nullptr;
    HRESULT found = available(nullptr, &version);
    // Taken before the result is checked, so the string is freed on either path. A call that
    // succeeds but yields no version counts as not installed too.
    impl->version = take_text(version);
    if (FAILED(found) || impl->version.empty())
        return Error::formatted(ErrorKind::NotFound, "the WebView2 runtime is not installed{}",
            FAILED(found) ? ": " + hresult_text(found) : std::string());
    return std::make_shared<WebViewRuntime>(std::move(impl));
}

struct WebView::Impl : std::enable_shared_from_this<WebView::Impl> {
    // Declared first and so destroyed last: the loader stays in memory until the COM references
    // below have been released.
    std::shared_ptr<WebViewRuntime> runtime;
    // Not owned. The frame must outlive the WebView, whose destructor still tells it to let the
    // view go.
    Frame& frame;
    WebViewOptions options;
    WebViewEvents events;
    UiThread ui;
    Com<ICoreWebView2Environment> environment;
    Com<ICoreWebView2Controller> controller;
    Com<ICoreWebView2> view;
    // Set by the first reported failure or by the WebView's destructor, and never cleared.
    // Callbacks that arrive later check it and do nothing.
    bool closed { false };
    // Counts the views made and the pages started in them: a failure is the current view's, and
    // an answer goes to the page that asked, never to one loaded after it, whose calls are
    // numbered afresh.
    std::uint64_t views_made { 0 };
    std::uint64_t pages_started { 0 };
    // Its actions capture this object's plain pointer, which holds because the recovery is a
    // member and ends with it.
    ViewRecovery recovery;

    Impl(std::shared_ptr<WebViewRuntime> given_runtime, Frame& given_frame, WebViewOptions given_options,
        WebViewEvents given_events, UiThread thread)
        : runtime(std::move(given_runtime))
        , frame(given_frame)
        , options(std::move(given_options))
        , events(std::move(given_events))
        , ui(std::move(thread))
        , recovery({ [this] { reload(); }, [this] { recreate(); }, [this] { give_up(); } })
    {
    }

    // Reports at most one failure. The flag is set before the handler runs, so a further failure
    // raised from inside it is not reported again.
    void fail(std::string what, HRESULT result)
    {
        if (closed || !events.on_failed)
            return;
        closed = true;
        events.on_failed(Error::formatted(ErrorKind::Io, "{}: {}", what, hresult_text(result)));
    }

    // Asks the runtime for an environment on the data folder; the view is made once it is there.
    HRESULT start()
    {
        auto folder = wide(options.data_folder.string());
        auto* environment_options = new EnvironmentOptions();
        // Weak, because the runtime may answer after the window is gone; the callback then finds
        // nothing to lock and returns S_OK. A shared pointer would keep this object alive through
        // the runtime's handlers.
        std::weak_ptr<Impl> weak = weak_from_this();
        HRESULT started = with_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            std::function<HRESULT(HRESULT, ICoreWebView2Environment*)>(
                [weak](HRESULT result, ICoreWebView2Environment* made) {
                    if (auto impl = weak.lock())
                        return impl->on_environment(result, made);
                    return S_OK;
                }),
            [&](auto* handler) {
                return static_cast<HRESULT>(
                    runtime->create_environment(folder.c_str(), environment_options, handler));
            });
        // Gives up the reference from new; the runtime has added its own if it still needs the
        // options.
        environment_options->Release();
        // Success means only that the request was accepted. A failure that shows later comes to
        // on_environment and from there to fail().
        return started;
    }

    // The frame lets the view go before it is closed, so nothing reaches a closed controller.
    void drop_view()
    {
        frame.hold_view(nullptr);
        // There is no controller yet when the window goes away before on_controller has run.
        if (controller)
            controller->Close();
        view.reset();
        controller.reset();
        environment.reset();
    }

    void reload()
    {
        if (view)
            view->Reload();
    }

    // The browser process is gone, and the environment with it: both are made again, on the same
    // frame and data folder.
    void recreate()
    {
        drop_view();
        // Turns away answers still due to the old view's page at once, without waiting for the new
        // view's first navigation to raise the count.
        ++pages_started;
        if (HRESULT started = start(); FAILED(started))
            fail("the WebView2 runtime could not start again", started);
    }

    void give_up()
    {
        // Dropped before the failure is reported, so the handler finds the frame already without a
        // view. No call returned an error here, so E_FAIL stands in for one.
        drop_view();
        fail("the WebView2 runtime's browser process exited again", E_FAIL);
    }

    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* made)
    {
        if (closed)
            return S_OK;
        // A success without an object is treated as a failure, and E_FAIL replaces its S_OK, which
        // would otherwise be reported as the reason.
        if (FAILED(result) || !made) {
            fail("the WebView2 runtime could not start", FAILED(result) ? result : E_FAIL);
            return S_OK;
        }
        // Held beyond this step because respond() makes its web responses from the environment.
        environment.hold(made);
        std::weak_ptr<Impl> weak = weak_from_this();
        HRESULT started = with_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            std::function<HRESULT(HRESULT, ICoreWebView2Controller*)>(
                [weak](HRESULT done, ICoreWebView2Controller* made_controller) {
                    if (auto impl = weak.lock())
                        return impl->on_controller(done, made_controller);
                    return S_OK;
                }),
            [&](auto* handler) {
                return environment->CreateCoreWebView2Controller(static_cast<HWND>(frame.handle()), handler);
            });
        if (FAILED(started))
            fail("the web view could not be made", started);
        // The runtime gets S_OK even after a failure: the error has gone to fail(), and the
        // runtime has nothing to do about it.
        return S_OK;
    }

    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* made)
    {
        if (closed)
            return S_OK;
        if (FAILED(result) || !made) {
            fail("the web view could not be made", FAILED(result) ? result : E_FAIL);
            return S_OK;
        }
        controller.hold(made);
        // The controller places and shows the view in the window, while the object fetched here is
        // the page's side: navigation, scripts, messages and events. Both are kept.
        HRESULT got = controller->get_CoreWebView2(view.out());
        if (FAILED(got) || !view) {
            fail("the web view could not be made", FAILED(got) ? got : E_FAIL);
            return S_OK;
        }
        // Raised before the handlers are attached, so that a failure reported by this view carries
        // its own number.
        ++views_made;
        // Must come before Navigate: the first page needs the settings, the user script and the
        // resource handler, which serves the start page's files.
        configure();
        // Sized, shown and focused as the window is now: a view made again while the window is
        // minimized stays hidden.
        frame.hold_view(std::make_shared<ControllerView>(controller.get()));
        auto start_page = wide(options.start_page);
        view->Navigate(start_page.c_str());
        return S_OK;
    }

    void configure()
    {
        // Without a settings object the view goes on with the runtime's defaults.
        Com<ICoreWebView2Settings> settings;
        if (SUCCEEDED(view->get_Settings(settings.out())) && settings) {
            SettingsPuts puts(settings.get());
            configure_view(puts, DEVELOPER_TOOLS);
        }
        auto script = wide(options.user_script);
        view->AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr);

        // The resource event is raised only for addresses that match a filter, so without this one
        // on_resource would never be called. Requests to other origins do not pass through it.
        auto filter = wide(std::string(WEBVIEW_ORIGIN) + "/*");
        view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        // One token takes every registration's value, as no handler is removed singly; they go
        // with the view.
        EventRegistrationToken token {};
        forward<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler, &Impl::on_resource,
            [&](auto* handler) { return view->add_WebResourceRequested(handler, &token); });
        forward<ICoreWebView2WebMessageReceivedEventHandler>(IID_ICoreWebView2WebMessageReceivedEventHandler,
            &Impl::on_message, [&](auto* handler) { return view->add_WebMessageReceived(handler, &token); });
        forward<ICoreWebView2NavigationStartingEventHandler>(IID_ICoreWebView2NavigationStartingEventHandler,
            &Impl::on_navigation,
            [&](auto* handler) { return view->add_NavigationStarting(handler, &token); });
        forward<ICoreWebView2NavigationCompletedEventHandler>(
            IID_ICoreWebView2NavigationCompletedEventHandler, &Impl::on_navigation_completed,
            [&](auto* handler) { return view->add_NavigationCompleted(handler, &token); });
        forward<ICoreWebView2NewWindowRequestedEventHandler>(IID_ICoreWebView2NewWindowRequestedEventHandler,
            &Impl::on_new_window,
            [&](auto* handler) { return view->add_NewWindowRequested(handler, &token); });
        forward<ICoreWebView2ProcessFailedEventHandler>(IID_ICoreWebView2ProcessFailedEventHandler,
            &Impl::on_process_failed,
            [&](auto* handler) { return view->add_ProcessFailed(handler, &token); });
    }

    // Hands the view's event to `member` while this window lives; the view may outlive it.
    template<typename Handler, typename EventArgs, typename Add>
    void forward(IID const& iid, void (Impl::*member)(EventArgs*), Add add)
    {
        std::weak_ptr<Impl> weak = weak_from_this();
        with_handler<Handler>(iid,
            std::function<HRESULT(ICoreWebView2*, EventArgs*)>(
                [weak, member](ICoreWebView2*, EventArgs* args) {
                    // The lock keeps this object alive for the length of the call, even if the
                    // member lets the window's last other reference go.
                    if (auto impl = weak.lock())
                        ((*impl).*member)(args);
                    return S_OK;
                }),
            add);
    }

    // Pages that may load in this view. The blank page counts as one although it has no origin.
    bool own_page(std::string_view address) const
    {
        return is_under_origin(address, WEBVIEW_ORIGIN) || address == "about:blank";
    }

    void respond(ICoreWebView2WebResourceRequestedEventArgs* args, IStream* body, int status,
        wchar_t const* reason, std::wstring const& headers)
    {
        // The arguments take their own reference to the response, and this one ends with the
        // function. A null body makes an empty response.
        Com<ICoreWebView2WebResourceResponse> response;
        if (SUCCEEDED(environment->CreateWebResourceResponse(
                body, status, reason, headers.c_str(), response.out())))
            args->put_Response(response.get());
    }
    // The application's origin: the embedded front-end, and nothing else.
    void on_resource(ICoreWebView2WebResourceRequestedEventArgs* args)
    {
        Com<ICoreWebView2WebResourceRequest> request;
        if (FAILED(args->get_Request(request.out())) || !request)
            return;
        LPWSTR uri = nullptr;
        LPWSTR method = nullptr;
        // The results need no check: a failed getter leaves null, which take_text turns into an
        // empty string. An empty method is neither GET nor HEAD and so ends in a 404.
        request->get_Uri(&uri);
        request->get_Method(&method);
        std::string address = take_text(uri);
        std::string verb = take_text(method);
        if (!is_under_origin(address, WEBVIEW_ORIGIN) || (verb != "GET" && verb != "HEAD"))
            return respond(args, nullptr, 404, L"Not Found", L"");
        // The file rules decode the path themselves, so they get it as it was sent.
        auto path = std::string_view(address).substr(WEBVIEW_ORIGIN.size());
        // Cuts the query and fragment: "/app.js?v=1#top" becomes "/app.js". With neither present
        // the search finds no position and the whole path stays. The bare origin leaves nothing,
        // which becomes "/".
        path = path.substr(0, path.find_first_of("?#"));
        if (path.empty())
            path = "/";
        // An empty assets function is treated like a missing file, so both answer 404.
        auto file = options.assets ? options.assets(path) : std::nullopt;
        if (!file)
            return respond(args, nullptr, 404, L"Not Found", L"");
        // The stream holds a copy of the bytes, so the runtime can go on reading after `file` is
        // gone.
        IStream* body = SHCreateMemStream(
            reinterpret_cast<BYTE const*>(file->bytes.data()), static_cast<UINT>(file->bytes.size()));
        respond(args, body, 200, L"OK", L"Content-Type: " + wide(file->content_type));
        // The response has its own reference to the stream by now, so the one from its creation is
        // given up.
        if (body)
            body->Release();
    }

    void on_message(ICoreWebView2WebMessageReceivedEventArgs* args)
    {
        LPWSTR source = nullptr;
        LPWSTR text = nullptr;
        args->get_Source(&source);
        // Taken before the message is looked at, so the source string is freed even when the page
        // posted something other than a string and the next call fails.
        std::string page = take_text(source);
        if (FAILED(args->TryGetWebMessageAsString(&text)))
            return;
        std::string message = take_text(text);
        // A message without its number cannot be answered.
        auto id = call_number(message);
        if (!id)
            return;
        std::weak_ptr<Impl> weak = weak_from_this();
        // A copy of its own, since the answer may come from another thread after this object is
        // gone and still needs a way to the main thread.
        auto thread = ui;
        // Remembers the page that asked. If page 3 makes a call and a reload starts page 4 before
        // the answer is ready, 4 differs from 3 and the answer is dropped.
        commands::Resolver resolver([weak, thread, id = *id, asked = pages_started](commands::Answer answer) {
            // The reply's text is built on the answering thread; only the checks and the posting
            // run on the main thread, where the view and the counters may be touched.
            thread.run([weak, asked, reply = wide(numbered_reply(id, answer))] {
                auto impl = weak.lock();
                if (impl && impl->view && !impl->closed && impl->pages_started == asked)
                    impl->view->PostWebMessageAsJson(reply.c_str());
            });
        });
        if (events.on_call)
            events.on_call(std::move(page), std::move(message), std::move(resolver));
    }

    void on_navigation(ICoreWebView2NavigationStartingEventArgs* args)
    {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        std::string address = take_text(uri);
        if (own_page(address)) {
            // Raised as the navigation starts, not when it completes, so answers to the page being
            // left are dropped from this moment. A reload comes through here as well.
            ++pages_started;
            if (events.on_new_page)
                events.on_new_page();
            return;
        }
        // Away from the application: refused here. A user's click on a web or mail link goes to
        // the opener, which checks the address's scheme; a script's navigation goes nowhere.
        args->put_Cancel(TRUE);
        BOOL by_user = FALSE;
        // If the call fails the flag keeps its FALSE, and the address is not opened.
        args->get_IsUserInitiated(&by_user);
        if (by_user && events.open_externally)
            events.open_externally(address);
    }

    void on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args)
    {
        // No second window: an address away from the application that the user asked for goes
        // to the opener.
        args->put_Handled(TRUE);
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        std::string address = take_text(uri);
        BOOL by_user = FALSE;
        args->get_IsUserInitiated(&by_user);
        // An address of the application's own is not passed on either: a request for a second
        // window on it simply ends here.
        if (by_user && !own_page(address) && events.open_externally)
            events.open_externally(address);
    }

    void on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args)
    {
        BOOL loaded = FALSE;
        // Only a successful load resets the recovery. A failed one must not count, or a page that
        // never appears would be reloaded without end.
        if (SUCCEEDED(args->get_IsSuccess(&loaded)) && loaded)
            recovery.page_loaded();
    }

    void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args)
    {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind {};
        if (FAILED(args->get_ProcessFailedKind(&kind)))
            return;
        // Not inside the runtime's own event, whose view may be closed by the recovery; and only
        // for the view it came from.
        std::weak_ptr<Impl> weak = weak_from_this();
        // Posted rather than run, because run() would do the work at once on this thread, still
        // inside the event. The view's number travels along: if view 1 fails and view 2 exists by
        // the time this runs, 2 differs from 1 and nothing is recovered.
        ui.post([weak, failure = failure_of(kind), made = views_made] {
            if (auto impl = weak.lock(); impl && !impl->closed && impl->views_made == made && impl->view)
                impl->recovery.failed(failure);
        });
    }
};

WebView::WebView(std::shared_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

WebView::~WebView()
{
    // Set before the view is dropped, so callbacks that arrive during or after the closing find
    // the window closed and leave the frame alone.
    m_impl->closed = true;
    m_impl->drop_view();
}

ErrorOr<std::unique_ptr<WebView>> WebView::create(std::shared_ptr<WebViewRuntime> runtime, Frame& frame,
    WebViewOptions options, WebViewEvents events, UiThread ui)
{
    // Shared before start() is called: until a shared_ptr owns the object, weak_from_this() is
    // empty, and handlers made then would never find it.
    auto impl = std::make_shared<Impl>(
        std::move(runtime), frame, std::move(options), std::move(events), std::move(ui));
    HRESULT started = impl->start();
    // Only a failure to begin is returned here. Later ones come through the on_failed event, after
    // the caller already has its WebView.
    if (FAILED(started))
        return Error::formatted(
            ErrorKind::Io, "the WebView2 runtime could not start: {}", hresult_text(started));
    return std::unique_ptr<WebView>(new WebView(std::move(impl)));
}

void WebView::evaluate(std::string const& script)
{
    // A script given before the view is made, while it is being made again or after a failure is
    // dropped, not kept for later. Its result is not asked for.
    if (m_impl->view && !m_impl->closed) {
        auto text = wide(script);
        m_impl->view->ExecuteScript(text.c_str(), nullptr);
    }
}

}
