#include <shell/win32/Win32Shell.h>

#include <platform/StopSignal.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace marl::shell {

Win32Shell::Win32Shell(ShellBuilder builder, AppContext context, std::vector<std::string> arguments)
    : m_builder(std::move(builder))
    , m_context(std::move(context))
    , m_plugins(m_context.product_name, m_context.window.label, std::move(arguments))
{
}

Win32Shell::~Win32Shell() = default;

int Win32Shell::run()
{
    auto ui = UiThread::create();
    if (ui.is_error()) {
        std::fprintf(stderr, "running the application failed: %s\n", ui.error().message.c_str());
        return FATAL_EXIT;
    }
    m_ui = ui.release_value();

    auto go_on = m_plugins.initialise(m_builder.plugins);
    if (go_on.is_error()) {
        std::fprintf(stderr, "running the application failed: %s\n", go_on.error().message.c_str());
        return FATAL_EXIT;
    }
    // A second launch has handed its arguments to the running instance: done, with no window.
    if (!go_on.value()) {
        m_ui->close();
        return 0;
    }

    serve_later_launches();

    // A polite end (the console's Ctrl+C or close, a log-off) is a quit, like the tray's "Quit".
    auto stop = platform::StopSignal::install();
    if (stop.is_error()) {
        std::fprintf(stderr, "running the application failed: %s\n", stop.error().message.c_str());
        return FATAL_EXIT;
    }
    // The waiting thread ends with the process.
    std::thread([stop = std::shared_ptr<platform::StopSignal>(stop.release_value()), weak = weak_from_this()] {
        stop->wait();
        if (auto shell = weak.lock())
            shell->exit(0);
    }).detach();

    // The window and the set-up hook come once the loop runs.
    m_ui->post([this] { start(); });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    finish();

    std::lock_guard lock(m_mutex);
    return m_exit_code.value_or(0);
}

void Win32Shell::serve_later_launches()
{
    std::weak_ptr<Win32Shell> weak = weak_from_this();
    m_plugins.serve_later_launches([weak, ui = *m_ui](platform::Handover handover) {
        ui.post([weak, handover = std::move(handover)] {
            if (auto shell = weak.lock(); shell && shell->m_builder.on_second_instance)
                shell->m_builder.on_second_instance(*shell, handover);
        });
    });
}

ErrorOr<void> Win32Shell::create_window()
{
    // The web view's place: the WebView2 window on the application's origin, its bridge and the
    // window state restored from m_plugins.restore().
    return Error::from_string("the window needs the WebView2 runtime, which this build does not use yet");
}

void Win32Shell::start()
{
    auto window = create_window();
    if (window.is_error())
        return fail_setup(window.error());
    if (m_builder.setup) {
        auto setup = m_builder.setup(*this);
        if (setup.is_error())
            return fail_setup(setup.error());
    }
}

void Win32Shell::fail_setup(Error const& error)
{
    std::fprintf(stderr, "Failed to setup app: %s\n", error.message.c_str());
    std::lock_guard lock(m_mutex);
    // No partial start is left in sight. The icons are hidden, not destroyed, since
    // find_tray_icon's pointers stay valid while the shell lives.
    for (auto const& tray : m_trays)
        tray->hide();
    m_exit_code = FATAL_EXIT;
    PostQuitMessage(FATAL_EXIT);
}

void Win32Shell::finish()
{
    std::lock_guard lock(m_mutex);
    m_loop_ended = true;
    // A notification-area icon outlives its process until the pointer passes over it.
    for (auto const& tray : m_trays)
        tray->hide();
    m_plugins.release();
    m_ui->close();
}

void Win32Shell::emit(std::string_view, std::string)
{
    // Events are for the page, which lives in the window.
}

void Win32Shell::run_on_main_thread(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_loop_ended)
            return;
    }
    m_ui->run(std::move(work));
}

AppWindow* Win32Shell::find_window(std::string_view)
{
    return nullptr;
}

TrayIcon* Win32Shell::find_tray_icon(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    for (auto const& tray : m_trays) {
        if (tray->id() == id)
            return tray.get();
    }
    return nullptr;
}

void Win32Shell::show_notification(std::string title, std::string body)
{
    m_plugins.show_notification(std::move(title), std::move(body));
}

void Win32Shell::open_file_dialog(FileFilter, std::function<void(FileDialogAnswer)> done)
{
    // The dialog belongs to the window; without it the pick is cancelled.
    done(std::nullopt);
}

void Win32Shell::exit(int code)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_exit_code)
            m_exit_code = code;
        if (m_loop_ended)
            return;
    }
    // A quit that cannot reach the loop (its queue is full) ends the process at once.
    if (!m_ui->post([] { PostQuitMessage(0); })) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
}

void Win32Shell::restart()
{
    m_ui->run([self = shared_from_this()] {
        if (!self->m_plugins.start_again().is_error())
            self->exit(0);
    });
}

std::span<unsigned char const> Win32Shell::default_window_icon() const
{
    return m_context.default_window_icon;
}

ErrorOr<void> Win32Shell::register_updater()
{
    auto updater = TRY(platform::Updater::create(
        { m_context.updater.endpoint, m_context.updater.public_key, m_context.version }));
    std::lock_guard lock(m_mutex);
    m_updater = std::move(updater);
    return {};
}

ErrorOr<void> Win32Shell::add_tray_icon(TrayOptions options)
{
    auto tray = TRY(Tray::create(std::move(options), *this, *m_ui));
    std::lock_guard lock(m_mutex);
    m_trays.push_back(std::move(tray));
    return {};
}

int run_shell(ShellBuilder builder, AppContext context, std::vector<std::string> arguments)
{
    auto shell = std::make_shared<Win32Shell>(std::move(builder), std::move(context), std::move(arguments));
    return shell->run();
}

}
