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
    std::thread([stop = std::shared_ptr<platform::StopSignal>(stop.release_value()),
                    weak = weak_from_this()] {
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
    return m_run.exit_code();
}

void Win32Shell::serve_later_launches()
{
    std::weak_ptr<Win32Shell> weak = weak_from_this();
    m_plugins.serve_later_launches([weak, ui = *m_ui](desktop::Handover handover) {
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
    auto started = start_application(m_builder, *this, [this] { return create_window(); });
    if (started.is_error()) {
        m_run.fail_setup(started.error());
        PostQuitMessage(FATAL_EXIT);
    }
}

void Win32Shell::finish()
{
    m_run.end_loop();
    // A notification-area icon outlives its process until the pointer passes over it.
    m_run.hide_trays();
    m_plugins.release();
    m_ui->close();
}

void Win32Shell::emit(std::string_view, std::string)
{
    // Events are for the page, which lives in the window.
}

void Win32Shell::run_on_main_thread(std::function<void()> work)
{
    if (!m_run.loop_ended())
        m_ui->run(std::move(work));
}

AppWindow* Win32Shell::find_window(std::string_view)
{
    return nullptr;
}

TrayIcon* Win32Shell::find_tray_icon(std::string_view id)
{
    return m_run.find_tray(id);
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
    if (!m_run.ask_exit(code))
        return;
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
    return m_run.register_updater(m_context);
}

ErrorOr<void> Win32Shell::add_tray_icon(TrayOptions options)
{
    m_run.add_tray(TRY(Tray::create(std::move(options), *this, *m_ui)));
    return {};
}

int run_shell(ShellBuilder builder, AppContext context, std::vector<std::string> arguments)
{
    auto shell = std::make_shared<Win32Shell>(std::move(builder), std::move(context), std::move(arguments));
    return shell->run();
}

}
