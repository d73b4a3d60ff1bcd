#include <shell/win32/Frame.h>

#include <core/PageEvents.h>
#include <platform/OsError.h>
#include <shell/win32/Icon.h>
#include <shell/win32/Wide.h>

#include <windows.h>

#include <dwmapi.h>
#include <shellapi.h>
#include <windowsx.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

namespace marl::shell {

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"MarlWindow";
// The page's resize strips are its own; this band is what the web view leaves uncovered.
constexpr int RESIZE_BORDER = 6;

int system_dpi()
{
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// The DPI of the window's monitor, for a per-monitor aware process; the system's otherwise.
int window_dpi(HWND window)
{
    UINT dpi = GetDpiForWindow(window);
    return dpi > 0 ? static_cast<int>(dpi) : system_dpi();
}

int scaled(std::uint32_t logical, int dpi)
{
    return MulDiv(static_cast<int>(logical), dpi, 96);
}

// Whether a window at this place shows at least partly on one of the monitors: a saved place on
// a monitor that is gone is left to the system.
bool on_some_monitor(RECT const& place)
{
    return MonitorFromRect(&place, MONITOR_DEFAULTTONULL) != nullptr;
}

// The edges of the window's monitor that an auto-hiding taskbar waits on. The work area of such a
// monitor is all of it, so a maximized window would cover the taskbar's edge.
ScreenEdges hidden_taskbar_edges(HWND window)
{
    APPBARDATA state {};
    state.cbSize = sizeof state;
    if (!(SHAppBarMessage(ABM_GETSTATE, &state) & ABS_AUTOHIDE))
        return {};
    MONITORINFO monitor {};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
        return {};
    auto waits_on = [&](UINT edge) {
        APPBARDATA bar {};
        bar.cbSize = sizeof bar;
        bar.uEdge = edge;
        bar.rc = monitor.rcMonitor;
        return SHAppBarMessage(ABM_GETAUTOHIDEBAREX, &bar) != 0;
    };
    return { waits_on(ABE_LEFT), waits_on(ABE_TOP), waits_on(ABE_RIGHT), waits_on(ABE_BOTTOM) };
}

}

ErrorOr<void> make_process_dpi_aware()
{
    if (SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        return {};
    auto error = platform::last_os_error();
    // A system without the second version (Windows 10 before 1703, Wine) has the first, which
    // differs in how the system scales the non-client area, which this window has none of.
    if (SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE))
        return {};
    // Set already, as Wine sets it for every process.
    if (GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext())
        == DPI_AWARENESS_PER_MONITOR_AWARE)
        return {};
    return Error::formatted(
        ErrorKind::Io, "cannot follow each monitor's DPI: {}", platform::os_error_text(error));
}

long frame_hit_test(FrameRect window, int x, int y, int border, bool maximized)
{
    if (x < window.left || x >= window.right || y < window.top || y >= window.bottom)
        return HTNOWHERE;
    if (maximized)
        return HTCLIENT;
    bool left = x < window.left + border;
    bool right = x >= window.right - border;
    bool top = y < window.top + border;
    bool bottom = y >= window.bottom - border;
    if (top && left)
        return HTTOPLEFT;
    if (top && right)
        return HTTOPRIGHT;
    if (bottom && left)
        return HTBOTTOMLEFT;
    if (bottom && right)
        return HTBOTTOMRIGHT;
    if (left)
        return HTLEFT;
    if (right)
        return HTRIGHT;
    if (top)
        return HTTOP;
    if (bottom)
        return HTBOTTOM;
    return HTCLIENT;
}

long resize_hit_code(ResizeDirection direction)
{
    switch (direction) {
    case ResizeDirection::North:
        return HTTOP;
    case ResizeDirection::South:
        return HTBOTTOM;
    case ResizeDirection::East:
        return HTRIGHT;
    case ResizeDirection::West:
        return HTLEFT;
    case ResizeDirection::NorthEast:
        return HTTOPRIGHT;
    case ResizeDirection::NorthWest:
        return HTTOPLEFT;
    case ResizeDirection::SouthEast:
        return HTBOTTOMRIGHT;
    case ResizeDirection::SouthWest:
        break;
    }
    return HTBOTTOMLEFT;
}

FrameRect maximized_client_area(
    FrameRect window, int frame_x, int frame_y, ScreenEdges hidden_taskbars, int gap)
{
    return {
        window.left + frame_x + (hidden_taskbars.left ? gap : 0),
        window.top + frame_y + (hidden_taskbars.top ? gap : 0),
        window.right - frame_x - (hidden_taskbars.right ? gap : 0),
        window.bottom - frame_y - (hidden_taskbars.bottom ? gap : 0),
    };
}

struct Frame::Impl {
    FrameOptions options;
    FrameEvents events;
    UiThread ui;
    HWND window { nullptr };
    HICON icon { nullptr };
    int dpi { 96 };
    std::atomic<bool> alive { false };
    // The events the current page listens to; a new page starts with none.
    std::set<std::string, std::less<>> listening;
    // Kept current from the window's own messages, so it is known after the window is gone.
    desktop::WindowStateRecord state;
    std::optional<std::pair<int, int>> reported_size;
    std::shared_ptr<FramedView> view;
    // What the view was last told, so it hears of changes only.
    std::optional<bool> view_visible;

    Impl(FrameOptions given_options, FrameEvents given_events, UiThread thread)
        : options(std::move(given_options))
        , events(std::move(given_events))
        , ui(std::move(thread))
    {
    }

    ~Impl()
    {
        if (icon)
            DestroyIcon(icon);
    }

    void with_window(std::function<void(Impl&)> work)
    {
        ui.run([this, work = std::move(work)] {
            if (alive && window)
                work(*this);
        });
    }

    void request_close()
    {
        if (listening.contains(CLOSE_REQUESTED_EVENT)) {
            if (events.emit)
                events.emit(CLOSE_REQUESTED_EVENT, "null");
        } else {
            destroy_window();
        }
    }

    // The placement says where the window goes back to from maximized or minimized: its
    // normal size and place, in the work area's coordinates, which the restore uses alike.
    void read_state()
    {
        WINDOWPLACEMENT placement {};
        placement.length = sizeof placement;
        if (!GetWindowPlacement(window, &placement))
            return;
        auto const& normal = placement.rcNormalPosition;
        bool maximized = placement.showCmd == SW_SHOWMAXIMIZED
            || (placement.showCmd == SW_SHOWMINIMIZED && (placement.flags & WPF_RESTORETOMAXIMIZED));
        state.width = static_cast<std::uint32_t>(normal.right - normal.left);
        state.height = static_cast<std::uint32_t>(normal.bottom - normal.top);
        state.prev_x = normal.left;
        state.prev_y = normal.top;
        RECT now {};
        // A minimized window stands off every screen; a maximized one left minimized is where
        // its maximizing put it, which its restore uses again.
        if (maximized && !IsIconic(window) && GetWindowRect(window, &now)) {
            state.x = now.left;
            state.y = now.top;
        } else {
            state.x = normal.left;
            state.y = normal.top;
        }
        state.maximized = maximized;
        state.visible = IsWindowVisible(window);
        state.decorated = options.config.decorated;
        state.fullscreen = false;
    }

    // The state is read before the window goes, while it is still shown: destroying it hides it
    // first.
    void destroy_window()
    {
        read_state();
        DestroyWindow(window);
    }

    void fit_view()
    {
        RECT client {};
        if (view && GetClientRect(window, &client))
            view->set_bounds({ client.left, client.top, client.right, client.bottom });
    }

    void follow_visibility()
    {
        bool visible = IsWindowVisible(window) && !IsIconic(window);
        if (!view || view_visible == visible)
            return;
        view_visible = visible;
        view->set_visible(visible);
    }

    // Only into a view that can be seen: a minimized or hidden window's page keeps no keyboard.
    void focus_view()
    {
        if (view && IsWindowVisible(window) && !IsIconic(window))
            view->move_focus();
    }

    void on_size()
    {
        read_state();
        RECT client {};
        GetClientRect(window, &client);
        fit_view();
        follow_visibility();
        if (IsIconic(window))
            return;
        std::pair size { MulDiv(client.right, 96, dpi), MulDiv(client.bottom, 96, dpi) };
        if (reported_size == size)
            return;
        reported_size = size;
        if (events.emit)
            events.emit(RESIZED_EVENT, fmt::format(R"({{"width":{},"height":{}}})", size.first, size.second));
    }

    LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam)
    {
        switch (message) {
        case WM_NCCALCSIZE:
            if (wparam) {
                // The whole window is client area; a maximized one reaches past the monitor by
                // its frame's width, which is taken off again.
                if (IsZoomed(window)) {
                    auto& proposed = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0];
                    int padding = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, static_cast<UINT>(dpi));
                    int frame_x = GetSystemMetricsForDpi(SM_CXFRAME, static_cast<UINT>(dpi)) + padding;
                    int frame_y = GetSystemMetricsForDpi(SM_CYFRAME, static_cast<UINT>(dpi)) + padding;
                    auto client = maximized_client_area(
                        { proposed.left, proposed.top, proposed.right, proposed.bottom }, frame_x, frame_y,
                        hidden_taskbar_edges(window), std::max(1, MulDiv(1, dpi, 96)));
                    proposed = { client.left, client.top, client.right, client.bottom };
                }
                return 0;
            }
            break;
        case WM_NCHITTEST: {
            RECT bounds {};
            GetWindowRect(window, &bounds);
            return frame_hit_test({ bounds.left, bounds.top, bounds.right, bounds.bottom },
                GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), MulDiv(RESIZE_BORDER, dpi, 96), IsZoomed(window));
        }
        case WM_NCACTIVATE:
            // No system frame to repaint as active or inactive.
            return TRUE;
        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            limits->ptMinTrackSize.x = scaled(options.config.min_width, dpi);
            limits->ptMinTrackSize.y = scaled(options.config.min_height, dpi);
            return 0;
        }
        case WM_DPICHANGED: {
            // Moved to a monitor of another DPI: the system's suggested place keeps the window's
            // size in logical pixels there, and the minimum follows.
            dpi = HIWORD(wparam);
            auto const* suggested = reinterpret_cast<RECT const*>(lparam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE:
            on_size();
            return 0;
        case WM_MOVE:
            read_state();
            fit_view();
            return 0;
        case WM_WINDOWPOSCHANGED:
            // Shown or hidden (to the tray, or back): no WM_SIZE says so.
            if (reinterpret_cast<WINDOWPOS const*>(lparam)->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))
                follow_visibility();
            break;
        case WM_ACTIVATE:
            // The system would give the keyboard to this window, not to the view's child window
            // in it.
            if (LOWORD(wparam) != WA_INACTIVE && !HIWORD(wparam) && view && !IsIconic(window)) {
                focus_view();
                return 0;
            }
            break;
        case WM_SETFOCUS:
            focus_view();
            return 0;
        case WM_CLOSE:
            request_close();
            return 0;
        case WM_DESTROY: {
            // Saved at the end of the run: the place and size as the window was left, and
            // whether it was shown then (by now the system has hidden it).
            bool visible = state.visible;
            read_state();
            state.visible = visible;
            alive = false;
            window = nullptr;
            if (events.on_destroyed)
                events.on_destroyed();
            return 0;
        }
        default:
            break;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            auto* impl = static_cast<Impl*>(create->lpCreateParams);
            impl->window = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
        }
        auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!impl || impl->window != window)
            return DefWindowProcW(window, message, wparam, lparam);
        if (message == WM_NCDESTROY)
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return impl->on_message(message, wparam, lparam);
    }
};

Frame::Frame(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

Frame::~Frame()
{
    if (m_impl->window) {
        m_impl->events = {};
        DestroyWindow(m_impl->window);
    }
}

ErrorOr<std::unique_ptr<Frame>> Frame::create(FrameOptions options, FrameEvents events, UiThread ui)
{
    auto impl = std::make_unique<Impl>(std::move(options), std::move(events), std::move(ui));
    auto& config = impl->options.config;
    impl->dpi = system_dpi();
    impl->icon = static_cast<HICON>(icon_from_png(impl->options.icon));

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = Impl::window_procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.lpszClassName = WINDOW_CLASS;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return Error::formatted(ErrorKind::Io, "failed to create the window: {}",
            platform::os_error_text(platform::last_os_error()));

    // The system's frame styles stay, for its snapping, resizing and minimize animations; the
    // frame itself is taken off in WM_NCCALCSIZE.
    auto title = wide(config.title);
    int width = scaled(config.width, impl->dpi);
    int height = scaled(config.height, impl->dpi);
    HWND window = CreateWindowExW(WS_EX_APPWINDOW, WINDOW_CLASS, title.c_str(), WS_OVERLAPPEDWINDOW,
        CW_USEDEFAULT, CW_USEDEFAULT, width, height, nullptr, nullptr, instance, impl.get());
    if (!window)
        return Error::formatted(ErrorKind::Io, "failed to create the window: {}",
            platform::os_error_text(platform::last_os_error()));
    // The window's monitor may have another DPI than the system's, which sized it; a first start's
    // size is the configuration's at the window's own.
    impl->dpi = window_dpi(window);
    if (!impl->options.restore && impl->dpi != system_dpi())
        SetWindowPos(window, nullptr, 0, 0, scaled(config.width, impl->dpi), scaled(config.height, impl->dpi),
            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (impl->icon) {
        SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(impl->icon));
        SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(impl->icon));
    }
    // The system's shadow, which a window without a frame has only with a sliver of glass.
    MARGINS shadow { 0, 0, 0, 1 };
    DwmExtendFrameIntoClientArea(window, &shadow);

    int show = SW_SHOWNORMAL;
    if (auto const& saved = impl->options.restore) {
        auto restored = desktop::clamp_to_minimum(*saved, config.min_width, config.min_height);
        WINDOWPLACEMENT placement {};
        placement.length = sizeof placement;
        GetWindowPlacement(window, &placement);
        int x = restored.maximized ? restored.prev_x : restored.x;
        int y = restored.maximized ? restored.prev_y : restored.y;
        RECT place { x, y, x + static_cast<int>(restored.width), y + static_cast<int>(restored.height) };
        if (on_some_monitor(place)) {
            placement.rcNormalPosition = place;
        } else {
            auto& normal = placement.rcNormalPosition;
            normal.right = normal.left + static_cast<int>(restored.width);
            normal.bottom = normal.top + static_cast<int>(restored.height);
        }
        // The saved flags say how the window was left; it opens visible all the same.
        show = restored.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
        placement.showCmd = SW_HIDE;
        placement.flags = 0;
        SetWindowPlacement(window, &placement);
    }
    // The frame goes once the window knows it has none.
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    impl->alive = true;
    ShowWindow(window, show);
    SetForegroundWindow(window);
    impl->read_state();
    return std::unique_ptr<Frame>(new Frame(std::move(impl)));
}

void Frame::show()
{
    // A visible window is left as it is; a minimized one stays minimized.
    m_impl->with_window([](Impl& impl) {
        if (!IsWindowVisible(impl.window))
            ShowWindow(impl.window, IsIconic(impl.window) ? SW_SHOWMINNOACTIVE : SW_SHOW);
    });
}

void Frame::unminimize()
{
    m_impl->with_window([](Impl& impl) {
        if (IsIconic(impl.window))
            ShowWindow(impl.window, SW_RESTORE);
    });
}

void Frame::set_focus()
{
    m_impl->with_window([](Impl& impl) {
        if (!IsWindowVisible(impl.window) || IsIconic(impl.window))
            return;
        if (GetForegroundWindow() != impl.window)
            SetForegroundWindow(impl.window);
        // A window in front already gets no activation that would hand the page the keyboard.
        impl.focus_view();
    });
}

void Frame::hide()
{
    m_impl->with_window([](Impl& impl) { ShowWindow(impl.window, SW_HIDE); });
}

void Frame::minimize()
{
    m_impl->with_window([](Impl& impl) { ShowWindow(impl.window, SW_MINIMIZE); });
}

void Frame::toggle_maximize()
{
    m_impl->with_window(
        [](Impl& impl) { ShowWindow(impl.window, IsZoomed(impl.window) ? SW_RESTORE : SW_MAXIMIZE); });
}

void Frame::close()
{
    m_impl->with_window([](Impl& impl) { impl.request_close(); });
}

void Frame::destroy()
{
    m_impl->with_window([](Impl& impl) { impl.destroy_window(); });
}

bool Frame::alive() const
{
    return m_impl->alive;
}

bool Frame::is_maximized() const
{
    return m_impl->alive && IsZoomed(m_impl->window);
}

ErrorOr<void> Frame::start_dragging()
{
    if (!m_impl->alive)
        return Error::from_string("the window is gone");
    // The press went to the web view, which holds the pointer; the system's own move loop takes
    // over from the caption's press. Posted: the page's call is answered before the loop runs.
    DWORD pointer = GetMessagePos();
    ReleaseCapture();
    PostMessageW(m_impl->window, WM_NCLBUTTONDOWN, HTCAPTION, static_cast<LPARAM>(pointer));
    return {};
}

ErrorOr<void> Frame::start_resize_dragging(ResizeDirection direction)
{
    auto edge = resize_hit_code(direction);
    if (!m_impl->alive)
        return Error::from_string("the window is gone");
    DWORD pointer = GetMessagePos();
    ReleaseCapture();
    PostMessageW(m_impl->window, WM_NCLBUTTONDOWN, static_cast<WPARAM>(edge), static_cast<LPARAM>(pointer));
    return {};
}

void Frame::hold_view(std::shared_ptr<FramedView> view)
{
    m_impl->view = std::move(view);
    m_impl->view_visible.reset();
    if (!m_impl->alive || !m_impl->view)
        return;
    m_impl->fit_view();
    m_impl->follow_visibility();
    if (GetActiveWindow() == m_impl->window)
        m_impl->focus_view();
}

void Frame::set_listening(std::string_view event, bool listening)
{
    if (listening)
        m_impl->listening.emplace(event);
    else if (auto found = m_impl->listening.find(event); found != m_impl->listening.end())
        m_impl->listening.erase(found);
}

void Frame::forget_listening()
{
    m_impl->listening.clear();
}

desktop::WindowStateRecord Frame::state() const
{
    if (m_impl->alive)
        m_impl->read_state();
    return m_impl->state;
}

void* Frame::handle() const
{
    return m_impl->alive ? m_impl->window : nullptr;
}

int Frame::dpi() const
{
    return m_impl->dpi;
}

FrameRect Frame::client_area() const
{
    RECT client {};
    if (m_impl->alive)
        GetClientRect(m_impl->window, &client);
    return { client.left, client.top, client.right, client.bottom };
}

}
