#include <shell/win32/Win32Shell.h>

#include <platform/KnownFolders.h>
#include <platform/StopSignal.h>
#include <platform/Utf16.h>
#include <shell/Operations.h>
#include <shell/win32/FileDialog.h>

#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace marl::shell {

namespace {

// Calls its callback exactly once: with the answer given, or with none when dropped without one.
struct AnswerOnce {
    std::function<void(FileDialogAnswer)> done;

    void give(FileDialogAnswer answer)
    {
        if (auto callback = std::exchange(done, nullptr))
            callback(std::move(answer));
    }
    ~AnswerOnce() { give(std::nullopt); }
};

}

Win32Shell::Win32Shell(ShellBuilder builder, AppContext context, std::vector<std::string> arguments)
    : m_builder(std::move(builder))
    , m_context(std::move(context))
    , m_plugins(m_context.product_name, m_context.window.label, std::move(arguments))
{
}

Win32Shell::~Win32Shell() = default;

int Win32Shell::run()
{
    // Before any window: each window follows the DPI of the monitor it is on.
    if (auto aware = make_process_dpi_aware(); aware.is_error())
        std::fprintf(stderr, "marl: %s\n", aware.error().message.c_str());
    // The web view's runtime talks to its view through COM on this thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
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

    auto session = SessionEnd::create([this] { end_session(); });
    if (session.is_error()) {
        std::fprintf(stderr, "running the application failed: %s\n", session.error().message.c_str());
        return FATAL_EXIT;
    }
    m_session = session.release_value();

    // A polite end (WM_CLOSE to the program's windows, as `taskkill` sends it; a joined console's
    // Ctrl+C or close) is a quit, like the tray's "Quit".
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
    // The loader is the one beside the program.
    auto program = platform::program_path();
    auto runtime = program.is_error() ? ErrorOr<std::shared_ptr<WebViewRuntime>>(program.error())
                                      : WebViewRuntime::find(program->parent_path());
    if (runtime.is_error()) {
        tell_runtime_missing(runtime.error(), unavailable_text(runtime.error()));
        return {};
    }
    auto local = TRY(platform::local_folder());

    // The web view's origin is its own (the configuration's is the Linux window's scheme).
    auto config = m_context.window;
    config.origin = std::string(WEBVIEW_ORIGIN);
    config.start_page = config.origin + "/";
    m_bridge = std::make_unique<Bridge>(BridgeOptions { config.origin, config.label }, m_context.grants,
        m_builder.commands, *this, weak_from_this());

    FrameEvents frame_events {
        [this](std::string_view name, std::string payload) { emit(name, std::move(payload)); },
        // Destroying the one window ends the program.
        [this] {
            m_main = nullptr;
            exit(0);
        },
    };
    m_frame = TRY(Frame::create(
        { config, m_plugins.restore(), m_context.default_window_icon }, std::move(frame_events), *m_ui));
    m_frame_ptr = m_frame.get();
    m_frame_handle = reinterpret_cast<NativeWindow>(m_frame->handle());
    m_main = m_frame.get();

    WebViewEvents view_events {
        [this](std::string page, std::string message, commands::Resolver reply) {
            m_bridge->handle(page, message, std::move(reply));
        },
        [this](std::string const& address) {
            // The page cannot tell; a refused or failed opening only ends up here.
            (void)m_plugins.open_address(address);
        },
        [this] {
            if (m_frame)
                m_frame->forget_listening();
        },
        [this](Error error) {
            // After the loop started: the frame goes without ending the run, and the page goes
            // to the browser.
            m_ui->post([this, error = std::move(error)] {
                m_main = nullptr;
                m_frame_ptr = nullptr;
                m_frame_handle = 0;
                m_view.reset();
                m_frame.reset();
                tell_runtime_missing(error, missing_runtime_text());
                if (auto opened = open_in_browser(); opened.is_error()) {
                    std::fprintf(
                        stderr, "running the application failed: %s\n", opened.error().message.c_str());
                    exit(FATAL_EXIT);
                }
            });
        },
    };
    WebViewOptions view_options { config.start_page, local / "webview", m_context.assets,
        bridge_user_script() };
    m_view = TRY(WebView::create(
        runtime.release_value(), *m_frame, std::move(view_options), std::move(view_events), *m_ui));
    return {};
}

void Win32Shell::tell_runtime_missing(Error const& why, std::string const& told)
{
    std::fprintf(stderr, "marl: %s\n", why.message.c_str());
    m_browser_wanted = true;
    auto text = platform::to_utf16(told);
    if (text.is_error())
        return;
    std::wstring message(text->begin(), text->end());
    // Owner-less and modal on the main thread, whose posted work and tray still run meanwhile.
    MessageBoxW(nullptr, message.c_str(), L"Marl", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

ErrorOr<void> Win32Shell::open_in_browser()
{
    m_browser_wanted = false;
    HeadlessOptions headless { m_context.version, m_run.updater(), weak_from_this(),
        [this](std::string const& address) { return m_plugins.open_address(address); } };
    auto page_shell = std::make_shared<HeadlessShell>(std::move(headless));
    m_headless = page_shell;
    auto assets = m_context.assets;
    auto is_command = m_builder.is_command;
    if (!is_command)
        is_command = [](std::string_view) { return true; };
    BrowserPage::Options options {
        page_shell,
        m_builder.commands,
        std::move(is_command),
        [assets](std::string const& path) -> std::optional<ServedFile> {
            auto file = assets ? assets(path) : std::nullopt;
            if (!file)
                return std::nullopt;
            return ServedFile { std::move(file->content_type), std::move(file->bytes) };
        },
        [this](std::string const& address) { return m_plugins.open_address(address); },
    };
    m_browser = TRY(BrowserPage::start(std::move(options)));
    m_main = m_browser.get();
    return {};
}

void Win32Shell::start()
{
    auto started = start_application(m_builder, *this, [this] { return create_window(); });
    // The page's server starts once the tray and the updater are there.
    if (!started.is_error() && m_browser_wanted)
        started = open_in_browser();
    if (started.is_error()) {
        m_run.fail_setup(started.error());
        if (m_frame && m_frame->handle())
            ShowWindow(static_cast<HWND>(m_frame->handle()), SW_HIDE);
        PostQuitMessage(FATAL_EXIT);
    }
}

void Win32Shell::end_session()
{
    // Already ending (the session ended while the run's end was under way).
    if (m_run.loop_ended())
        return;
    // Answering WM_ENDSESSION lets the system end the process at any moment, and the loop would
    // not get to its end: the run ends inside the message. A quit asked for already keeps its code.
    m_run.ask_exit(0);
    finish();
    std::fflush(nullptr);
    std::_Exit(m_run.exit_code());
}

void Win32Shell::finish()
{
    m_run.end_loop();
    if (!m_run.fatal() && m_frame)
        m_plugins.save_window_state(m_frame->state());
    m_main = nullptr;
    m_frame_ptr = nullptr;
    m_frame_handle = 0;
    m_browser.reset();
    m_view.reset();
    m_frame.reset();
    // A notification-area icon outlives its process until the pointer passes over it.
    m_run.hide_trays();
    m_plugins.release();
    m_session.reset();
    m_ui->close();
}

void Win32Shell::emit(std::string_view name, std::string payload)
{
    if (auto headless = m_headless.load())
        return headless->emit(name, std::move(payload));
    auto script = event_script(name, payload);
    if (!script)
        return;
    // Always through the loop, from the main thread as well, so events keep the order sent.
    m_ui->post([self = shared_from_this(), script = std::move(*script)] {
        if (self->m_view && self->m_frame && self->m_frame->alive())
            self->m_view->evaluate(script);
    });
}

void Win32Shell::run_on_main_thread(std::function<void()> work)
{
    if (!m_run.loop_ended())
        m_ui->run(std::move(work));
}

AppWindow* Win32Shell::find_window(std::string_view label)
{
    return label == m_context.window.label ? m_main.load() : nullptr;
}

TrayIcon* Win32Shell::find_tray_icon(std::string_view id)
{
    return m_run.find_tray(id);
}

void Win32Shell::show_notification(std::string title, std::string body)
{
    m_plugins.show_notification(std::move(title), std::move(body));
}

void Win32Shell::open_file_dialog(FileFilter filter, std::function<void(FileDialogAnswer)> done)
{
    if (!m_plugins.has(Plugin::Dialogs))
        return done(std::nullopt);
    // Work dropped unrun (the loop has ended) still answers: nothing was picked.
    auto answer = std::shared_ptr<AnswerOnce>(new AnswerOnce { std::move(done) });
    m_ui->run([self = shared_from_this(), filter = std::move(filter), answer] {
        // The window owns its dialog; the page in the browser has none to give.
        auto* frame = self->m_frame_ptr.load();
        void* owner = frame && frame->alive() ? frame->handle() : nullptr;
        show_open_file_dialog(owner, filter, *self->m_ui,
            [answer](FileDialogAnswer chosen) { answer->give(std::move(chosen)); });
    });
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

NativeWindow Win32Shell::prompt_owner() const
{
    return m_frame_handle.load();
}

void Win32Shell::restart()
{
    m_ui->run([self = shared_from_this()] {
        if (!self->start_again().is_error())
            self->exit(0);
    });
}

void Win32Shell::run_operation(std::string_view operation, json::Object const& args, commands::Resolver reply)
{
    dispatch_operation(*this, operation, args, std::move(reply));
}

PageWindow* Win32Shell::page_window()
{
    auto* frame = m_frame_ptr.load();
    return frame && frame->alive() ? frame : nullptr;
}

void Win32Shell::set_listening(std::string_view event, bool listening)
{
    if (auto* frame = m_frame_ptr.load(); frame && frame->alive())
        frame->set_listening(event, listening);
}

std::shared_ptr<desktop::Updater> Win32Shell::updater()
{
    return m_run.updater();
}

ErrorOr<void> Win32Shell::open_address(std::string const& address)
{
    return m_plugins.open_address(address);
}

ErrorOr<void> Win32Shell::start_again()
{
    return m_plugins.start_again();
}

std::string Win32Shell::version() const
{
    return m_context.version;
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
