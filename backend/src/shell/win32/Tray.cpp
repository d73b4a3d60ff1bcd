/*
 * Builds a menu, a hidden window and a notification-area icon, and turns the messages the icon
 * sends that window into handler calls. Tray::create fills one Impl in order: menu, window class,
 * window, image, then the NOTIFYICONDATAW record that later Shell_NotifyIconW calls work from. The
 * window's procedure finds the Impl through the window's user data, passes icon messages to
 * on_icon_message, and adds the icon again when the taskbar is made anew. All of this lives on the
 * main thread; set_tooltip reaches it from elsewhere through UiThread.
 */
#include <shell/win32/Tray.h>

#include <platform/NotifyIconWindows.h>
#include <platform/OsError.h>
#include <shell/win32/Icon.h>
#include <shell/win32/Wide.h>

#include <windowsx.h>

#include <vector>

namespace marl::shell {

namespace {

// In the range of messages that belongs to the application.
static_assert(TRAY_ICON_MESSAGE == WM_APP + 1);

// Reads the thread's last error, so it has to follow the failed call directly: another system call
// in between could replace the code.
Error tray_error(char const* what)
{
    return Error::formatted(ErrorKind::Io, "failed to build the tray {}: {}", what,
        platform::os_error_text(platform::last_os_error()));
}

}

struct Tray::Impl {
    TrayOptions options;
    Application& app;
    UiThread ui;
    // The system assigns this number at run time for the registered name, so it is no constant and
    // window_procedure compares it with an if.
    UINT taskbar_created { RegisterWindowMessageW(L"TaskbarCreated") };
    HWND window { nullptr };
    HMENU menu { nullptr };
    HICON icon { nullptr };
    // Kept for the icon's whole life: its window and ID tell the system which icon to change or
    // delete, and adding it again needs the same image and tooltip.
    NOTIFYICONDATAW data {};
    // Set by hide() and not cleared, so that neither a returning taskbar nor a new tooltip brings
    // the icon back.
    bool hidden { false };

    Impl(TrayOptions given, Application& application, UiThread thread)
        : options(std::move(given))
        , app(application)
        , ui(std::move(thread))
    {
    }

    ~Impl()
    {
        // The icon goes first, while the window that identifies it still exists. The null checks
        // matter when create() returns early with only part of this made.
        if (window)
            Shell_NotifyIconW(NIM_DELETE, &data);
        if (window)
            DestroyWindow(window);
        if (menu)
            DestroyMenu(menu);
        if (icon)
            DestroyIcon(icon);
    }

    // Fails only while the notification area is not there; TaskbarCreated adds it again.
    void add()
    {
        if (hidden)
            return;
        if (Shell_NotifyIconW(NIM_ADD, &data)) {
            // Each newly added icon starts with the old message form, so the version is set after
            // every add. It goes into a copy because uVersion shares its storage with another
            // field of the record.
            NOTIFYICONDATAW version = data;
            version.uVersion = NOTIFYICON_VERSION_4;
            Shell_NotifyIconW(NIM_SETVERSION, &version);
        }
    }

    void open_menu(POINT anchor)
    {
        // Without the foreground the menu would not close on a click elsewhere; the empty message
        // afterwards lets it close on the first click.
        SetForegroundWindow(window);
        // Blocks in a modal loop until the menu closes. TPM_RETURNCMD makes it return the chosen
        // command instead of sending WM_COMMAND, and 0 when nothing was chosen.
        UINT chosen = TrackPopupMenuEx(
            menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, anchor.x, anchor.y, window, nullptr);
        PostMessageW(window, WM_NULL, 0, 0);
        // Commands count from 1 and items from 0: the third item returns 3 and is menu[2].
        if (chosen > 0 && chosen <= options.menu.size() && options.on_menu_event)
            options.on_menu_event(app, options.menu[chosen - 1].id);
    }

    void on_icon_message(WPARAM wparam, LPARAM lparam)
    {
        // In the version 4 form the event is the low word of lparam and the screen position is in
        // wparam. The position's halves are signed: on a monitor left of the primary one, 0xFF38
        // is x = -200.
        UINT message = LOWORD(lparam);
        if (auto event = tray_event_of(message); event && options.on_icon_event)
            options.on_icon_event(app, *event);
        POINT anchor { GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam) };
        bool left_opens_menu = options.menu_on_left_click && message == WM_LBUTTONUP;
        if (message == WM_CONTEXTMENU || left_opens_menu)
            open_menu(anchor);
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        // The Impl arrives with WM_NCCREATE. Messages sent before it find a null pointer and take
        // the default handling.
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (impl && message == TRAY_ICON_MESSAGE) {
            impl->on_icon_message(wparam, lparam);
            return 0;
        }
        if (impl && message == impl->taskbar_created) {
            impl->add();
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }
};

std::optional<TrayEvent> tray_event_of(unsigned message)
{
    using Kind = TrayEventKind;
    switch (message) {
    case WM_LBUTTONDOWN:
        return TrayEvent { Kind::Click, MouseButton::Left, ButtonState::Down };
    case WM_LBUTTONUP:
        return TrayEvent { Kind::Click, MouseButton::Left, ButtonState::Up };
    case WM_LBUTTONDBLCLK:
        return TrayEvent { Kind::DoubleClick, MouseButton::Left, ButtonState::Down };
    case WM_RBUTTONDOWN:
        return TrayEvent { Kind::Click, MouseButton::Right, ButtonState::Down };
    case WM_RBUTTONUP:
        return TrayEvent { Kind::Click, MouseButton::Right, ButtonState::Up };
    case WM_RBUTTONDBLCLK:
        return TrayEvent { Kind::DoubleClick, MouseButton::Right, ButtonState::Down };
    case WM_MBUTTONDOWN:
        return TrayEvent { Kind::Click, MouseButton::Middle, ButtonState::Down };
    case WM_MBUTTONUP:
        return TrayEvent { Kind::Click, MouseButton::Middle, ButtonState::Up };
    case WM_MBUTTONDBLCLK:
        return TrayEvent { Kind::DoubleClick, MouseButton::Middle, ButtonState::Down };
    case WM_MOUSEMOVE:
        // No button takes part in a move, enter or leave, so those three carry Left and Up as
        // fixed values.
        return TrayEvent { Kind::Move, MouseButton::Left, ButtonState::Up };
    case NIN_POPUPOPEN:
        return TrayEvent { Kind::Enter, MouseButton::Left, ButtonState::Up };
    case NIN_POPUPCLOSE:
        return TrayEvent { Kind::Leave, MouseButton::Left, ButtonState::Up };
    default:
        // NIN_SELECT follows WM_LBUTTONUP for the same click; WM_CONTEXTMENU asks for the menu.
        return std::nullopt;
    }
}

// "Save & quit" becomes "Save && quit", which a menu draws with a single "&" and no underlined
// letter.
std::wstring menu_text(std::string_view text)
{
    std::wstring out;
    for (wchar_t unit : wide(text)) {
        if (unit == L'&')
            out.push_back(L'&');
        out.push_back(unit);
    }
    return out;
}

Tray::Tray(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

Tray::~Tray() = default;

ErrorOr<std::unique_ptr<Tray>> Tray::create(TrayOptions options, Application& app, UiThread ui)
{
    auto impl = std::make_unique<Impl>(std::move(options), app, std::move(ui));

    impl->menu = CreatePopupMenu();
    if (!impl->menu)
        return tray_error("menu");
    // Starts at 1, since 0 is the menu's answer for no choice; open_menu subtracts the 1 again.
    UINT command = 1;
    for (auto const& item : impl->options.menu) {
        auto text = menu_text(item.text);
        UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
        if (!AppendMenuW(impl->menu, flags, command++, text.c_str()))
            return Error::formatted(ErrorKind::Io, "failed to build the tray menu item {}: {}", item.id,
                platform::os_error_text(platform::last_os_error()));
    }

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = Impl::window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = platform::NOTIFY_ICON_WINDOW_CLASS;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return tray_error("icon's window class");
    // A hidden top-level window, not a message-only one: only top-level windows hear the
    // TaskbarCreated broadcast.
    impl->window = CreateWindowExW(WS_EX_TOOLWINDOW, platform::NOTIFY_ICON_WINDOW_CLASS, L"", WS_POPUP, 0, 0,
        0, 0, nullptr, nullptr, instance, impl.get());
    if (!impl->window)
        return tray_error("icon's window");
    // Explorer runs with less rights than an elevated Marl, and the system drops a message from
    // such a process unless the window lets it in: without this, an Explorer restart would take
    // the icon away for good. Only that message is let in; should the call fail, the icon still
    // stands until then.
    ChangeWindowMessageFilterEx(impl->window, impl->taskbar_created, MSGFLT_ALLOW, nullptr);

    impl->icon = static_cast<HICON>(icon_from_png(impl->options.icon));
    auto& data = impl->data;
    data.cbSize = sizeof data;
    data.hWnd = impl->window;
    data.uID = platform::NOTIFY_ICON_ID;
    // Version 4 icons show no standard tooltip unless NIF_SHOWTIP asks for it. Without a readable
    // image NIF_ICON is left out and the tray is still made.
    data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (impl->icon ? NIF_ICON : 0);
    data.uCallbackMessage = TRAY_ICON_MESSAGE;
    data.hIcon = impl->icon;
    platform::copy_to_field(impl->options.tooltip, data.szTip);
    impl->add();

    return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

std::string const& Tray::id() const
{
    return m_impl->options.id;
}

void Tray::hide()
{
    m_impl->hidden = true;
    Shell_NotifyIconW(NIM_DELETE, &m_impl->data);
}

void Tray::set_tooltip(std::string tooltip)
{
    auto* impl = m_impl.get();
    impl->ui.run([impl, tooltip = std::move(tooltip)] {
        platform::copy_to_field(tooltip, impl->data.szTip);
        if (!impl->hidden)
            Shell_NotifyIconW(NIM_MODIFY, &impl->data);
    });
}

std::wstring Tray::tooltip() const
{
    return m_impl->data.szTip;
}

}
