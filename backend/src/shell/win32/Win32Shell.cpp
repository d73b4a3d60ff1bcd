#include <shell/win32/Win32Shell.h>

#include <platform/KnownFolders.h>
#include <platform/StopSignal.h>
#include <shell/win32/FileDialog.h>
#include <shell/win32/Tray.h>
#include <shell/win32/Wide.h>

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
    : NativeShell(std::move(builder), std::move(context), std::move(arguments))
{
}

Win32Shell::~Win32Shell() = default;

ErrorOr<void> Win32Shell::open_impl()
{
    // Before any window: each window follows the DPI of the monitor it is on.
    if (auto aware = make_process_dpi_aware(); aware.is_error())
        std::fprintf(stderr, "marl: %s\n", aware.error().message.c_str());
    // The web view's runtime talks to its view through COM on this thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    return {};
}

ErrorOr<void> Win32Shell::watch_impl()
{
    m_session = TRY(SessionEnd::create([this] { end_session(); }));
    // A polite end (WM_CLOSE to the program's windows, as `taskkill` sends it; a joined console's
    // Ctrl+C or close) is a quit, like the tray's "Quit".
    auto stop = TRY(platform::StopSignal::install());
    // The waiting thread ends with the process.
    std::thread([stop = std::shared_ptr<platform::StopSignal>(std::move(stop)), weak = weak_from_this()] {
        stop->wait();
        if (auto shell = weak.lock())
            shell->exit(0);
    }).detach();
    return {};
}

void Win32Shell::loop_impl(std::function<void()> start)
{
    ui().post(std::move(start));
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Win32Shell::quit_impl(int code)
{
    // A quit that cannot reach the loop (its queue is full) ends the process at once.
    if (!ui().post([] { PostQuitMessage(0); })) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
}

ErrorOr<void> Win32Shell::create_window_impl()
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
    auto config = context().window;
    config.origin = std::string(WEBVIEW_ORIGIN);
    config.start_page = config.origin + "/";
    make_bridge(config.origin);

    FrameEvents frame_events {
        [this](std::string_view name, std::string payload) { emit(name, std::move(payload)); },
        // Destroying the one window ends the program.
        [this] {
            m_main = nullptr;
            exit(0);
        },
    };
    m_frame = TRY(Frame::create(
        { config, plugins().restore(), context().default_window_icon }, std::move(frame_events), ui()));
    hold_window(m_frame.get());
    m_frame_handle = reinterpret_cast<NativeWindow>(m_frame->handle());
    m_main = m_frame.get();

    WebViewEvents view_events {
        [this](std::string page, std::string message, commands::Resolver reply) {
            handle_call(page, message, std::move(reply));
        },
        [this](std::string const& address) { open_externally(address); },
        [this] {
            if (m_frame)
                m_frame->forget_listening();
        },
        [this](Error error) {
            // After the loop started: the frame goes without ending the run, and the page goes
            // to the browser.
            ui().post([this, error = std::move(error)] {
                drop_frame();
                tell_runtime_missing(error, missing_runtime_text());
                if (auto opened = open_in_browser(); opened.is_error()) {
                    std::fprintf(
                        stderr, "running the application failed: %s\n", opened.error().message.c_str());
                    exit(FATAL_EXIT);
                }
            });
        },
    };
    WebViewOptions view_options { config.start_page, local / "webview", context().assets,
        bridge_user_script() };
    m_view = TRY(WebView::create(
        runtime.release_value(), *m_frame, std::move(view_options), std::move(view_events), ui()));
    return {};
}

void Win32Shell::drop_frame()
{
    m_main = nullptr;
    hold_window(nullptr);
    m_frame_handle = 0;
    m_view.reset();
    m_frame.reset();
}

void Win32Shell::tell_runtime_missing(Error const& why, std::string const& told)
{
    std::fprintf(stderr, "marl: %s\n", why.message.c_str());
    m_browser_wanted = true;
    auto message = wide(told);
    // Owner-less and modal on the main thread, whose posted work and tray still run meanwhile.
    MessageBoxW(nullptr, message.c_str(), L"Marl", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

ErrorOr<void> Win32Shell::open_in_browser()
{
    m_browser_wanted = false;
    HeadlessOptions headless { context().version, updater(), weak_from_this(),
        [this](std::string const& address) { return open_address(address); } };
    auto page_shell = std::make_shared<HeadlessShell>(std::move(headless));
    m_headless = page_shell;
    auto assets = context().assets;
    auto is_command = builder().is_command;
    if (!is_command)
        is_command = [](std::string_view) { return true; };
    BrowserPage::Options options {
        page_shell,
        builder().commands,
        std::move(is_command),
        [assets](std::string const& path) -> std::optional<ServedFile> {
            auto file = assets ? assets(path) : std::nullopt;
            if (!file)
                return std::nullopt;
            return ServedFile { std::move(file->content_type), std::move(file->bytes) };
        },
        [this](std::string const& address) { return open_address(address); },
    };
    m_browser = TRY(BrowserPage::start(std::move(options)));
    m_main = m_browser.get();
    return {};
}

ErrorOr<void> Win32Shell::after_setup_impl()
{
    if (m_browser_wanted)
        return open_in_browser();
    return {};
}

void Win32Shell::abandon_start_impl()
{
    if (m_frame && m_frame->handle())
        ShowWindow(static_cast<HWND>(m_frame->handle()), SW_HIDE);
    PostQuitMessage(FATAL_EXIT);
}

void Win32Shell::end_session()
{
    // Already ending (the session ended while the run's end was under way).
    if (run_state().loop_ended())
        return;
    // Answering WM_ENDSESSION lets the system end the process at any moment, and the loop would
    // not get to its end: the run ends inside the message. A quit asked for already keeps its code.
    run_state().ask_exit(0);
    finish();
    std::fflush(nullptr);
    std::_Exit(run_state().exit_code());
}

void Win32Shell::close_impl()
{
    m_main = nullptr;
    m_frame_handle = 0;
    m_browser.reset();
    m_view.reset();
    m_frame.reset();
    // A notification-area icon outlives its process until the pointer passes over it.
    run_state().hide_trays();
    m_session.reset();
}

void Win32Shell::evaluate_impl(std::string const& script)
{
    if (m_view && m_frame && m_frame->alive())
        m_view->evaluate(script);
}

bool Win32Shell::forward_event_impl(std::string_view name, std::string const& payload)
{
    auto headless = m_headless.load();
    if (!headless)
        return false;
    headless->emit(name, payload);
    return true;
}

AppWindow* Win32Shell::main_window_impl()
{
    return m_main.load();
}

void Win32Shell::open_file_dialog_impl(FileFilter filter, std::function<void(FileDialogAnswer)> done)
{
    // Work dropped unrun (the loop has ended) still answers: nothing was picked.
    auto answer = std::shared_ptr<AnswerOnce>(new AnswerOnce { std::move(done) });
    ui().run([self = std::static_pointer_cast<Win32Shell>(shared_from_this()), filter = std::move(filter),
                 answer] {
        // The window owns its dialog; the page in the browser has none to give.
        auto* frame = self->m_frame.get();
        void* owner = frame && frame->alive() ? frame->handle() : nullptr;
        show_open_file_dialog(owner, filter, self->ui(),
            [answer](FileDialogAnswer chosen) { answer->give(std::move(chosen)); });
    });
}

NativeWindow Win32Shell::prompt_owner() const
{
    return m_frame_handle.load();
}

ErrorOr<std::unique_ptr<NativeTray>> Win32Shell::create_tray_impl(TrayOptions options)
{
    std::unique_ptr<NativeTray> tray = TRY(Tray::create(std::move(options), *this, ui()));
    return tray;
}

int run_shell(ShellBuilder builder, AppContext context, std::vector<std::string> arguments)
{
    auto shell = std::make_shared<Win32Shell>(std::move(builder), std::move(context), std::move(arguments));
    return shell->run();
}

}
