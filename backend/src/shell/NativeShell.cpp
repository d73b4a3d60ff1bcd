/*
 * Runs the application from opening the display to its exit code, and carries calls arriving on
 * other threads over to the loop's thread. run() opens the platform side, makes the UI queue,
 * initialises the plug-ins and enters the loop; start() builds the window inside it and finish()
 * takes everything down afterwards. The held window pointer and the run state are shared by both
 * halves: lookups go through live_window(), while exits, trays and the updater go through the run
 * state. The object must be owned by a shared_ptr, since queued work holds strong or weak
 * references to it.
 */
#include <shell/NativeShell.h>

#include <desktop/Updater.h>
#include <shell/Operations.h>

#include <cstdio>
#include <utility>

namespace marl::shell {

NativeShell::NativeShell(ShellBuilder builder, AppContext context, std::vector<std::string> arguments)
    : m_builder(std::move(builder))
    , m_context(std::move(context))
    , m_plugins(m_context.product_name, m_context.window.label, std::move(arguments))
{
}

NativeShell::~NativeShell() = default;

int NativeShell::run()
{
    auto fatal = [](Error const& error) {
        std::fprintf(stderr, "running the application failed: %s\n", error.message.c_str());
        return FATAL_EXIT;
    };
    if (auto opened = open_impl(); opened.is_error())
        return fatal(opened.error());
    auto ui = UiThread::create();
    if (ui.is_error())
        return fatal(ui.error());
    // ui() dereferences this optional, so nothing that posts work, such as the later-launch
    // callback or emit(), may run before it is set.
    m_ui = ui.release_value();

    auto go_on = m_plugins.initialise(m_builder.plugins);
    if (go_on.is_error())
        return fatal(go_on.error());
    // A second launch has handed its arguments to the running instance: done, with no window.
    if (!go_on.value()) {
        // finish() is not used here: no loop has run, so there is no window whose state could be
        // saved.
        close();
        return 0;
    }

    serve_later_launches();
    if (auto watched = watch_impl(); watched.is_error())
        return fatal(watched.error());

    loop_impl([this] { start(); });
    finish();
    return m_run.exit_code();
}

void NativeShell::serve_later_launches()
{
    // The plug-ins are a member of this shell, so a strong reference kept in their callback would
    // keep the shell alive through itself. The weak one is locked again inside the posted work,
    // because the shell may go between posting and running.
    std::weak_ptr<NativeShell> weak = weak_from_this();
    m_plugins.serve_later_launches([weak](desktop::Handover handover) {
        auto shell = weak.lock();
        if (!shell)
            return;
        shell->ui().post([weak, handover = std::move(handover)] {
            if (auto shell = weak.lock(); shell && shell->m_builder.on_second_instance)
                shell->m_builder.on_second_instance(*shell, handover);
        });
    });
}

void NativeShell::start()
{
    auto started = start_application(m_builder, *this, [this] { return create_window_impl(); });
    if (!started.is_error())
        started = after_setup_impl();
    if (!started.is_error())
        return;
    // No partial start is left in sight: whatever tray icon was built goes with the window.
    m_run.fail_setup(started.error());
    // The error is recorded before the loop is told to end, because run() takes its exit code from
    // the same run state.
    abandon_start_impl();
}

void NativeShell::finish()
{
    // From here run_on_main_thread() drops its work instead of queueing it for a loop that no
    // longer runs.
    m_run.end_loop();
    // Reads the held pointer without asking alive(), unlike live_window(), so a window that is
    // already closed still has its state saved.
    if (auto* window = m_window.load(); window && !m_run.fatal())
        m_plugins.save_window_state(window->state());
    // Cleared before close() lets go of the window, so that a lookup from another thread gets null
    // rather than a dangling pointer.
    m_window = nullptr;
    close();
    m_plugins.release();
}

void NativeShell::close()
{
    close_impl();
    m_ui->close();
}

void NativeShell::emit(std::string_view name, std::string payload)
{
    if (forward_event_impl(name, payload))
        return;
    // An event whose payload is not exactly one JSON value yields no script and is dropped without
    // a report to the sender.
    auto script = event_script(name, payload);
    if (!script)
        return;
    // Always through the loop, from the main thread as well, so events keep the order sent.
    ui().post([self = shared_from_this(), script = std::move(*script)] { self->evaluate_impl(script); });
}

bool NativeShell::forward_event_impl(std::string_view, std::string const&)
{
    return false;
}

void NativeShell::run_on_main_thread(std::function<void()> work)
{
    if (!m_run.loop_ended())
        ui().run(std::move(work));
}

AppWindow* NativeShell::find_window(std::string_view label)
{
    return label == m_context.window.label ? main_window_impl() : nullptr;
}

AppWindow* NativeShell::main_window_impl()
{
    return live_window();
}

TrayIcon* NativeShell::find_tray_icon(std::string_view id)
{
    return m_run.find_tray(id);
}

void NativeShell::show_notification(std::string title, std::string body)
{
    m_plugins.show_notification(std::move(title), std::move(body));
}

void NativeShell::open_file_dialog(FileFilter filter, std::function<void(FileDialogAnswer)> done)
{
    // Without the dialogs' plug-in the caller still gets its one answer, an empty one, given at
    // once on the calling thread.
    if (!m_plugins.has(Plugin::Dialogs))
        return done(std::nullopt);
    open_file_dialog_impl(std::move(filter), std::move(done));
}

void NativeShell::exit(int code)
{
    if (m_run.ask_exit(code))
        quit_impl(code);
}

void NativeShell::restart()
{
    // Nobody waits for the answer.
    restart(commands::Resolver {});
}

void NativeShell::restart(commands::Resolver reply)
{
    // The resolver sits in a shared_ptr so that the closure stays copyable. The page is answered
    // before exit(0) ends the loop; if the new start fails, the page gets the error and this run
    // goes on.
    ui().run([self = shared_from_this(), reply = std::make_shared<commands::Resolver>(std::move(reply))] {
        auto started = self->m_plugins.start_again();
        answer(*reply, started);
        if (!started.is_error())
            self->exit(0);
    });
}

std::span<unsigned char const> NativeShell::default_window_icon() const
{
    return m_context.default_window_icon;
}

ErrorOr<void> NativeShell::register_updater()
{
    return m_run.register_updater(m_context);
}

ErrorOr<void> NativeShell::add_tray_icon(TrayOptions options)
{
    m_run.add_tray(TRY(create_tray_impl(std::move(options))));
    return {};
}

PageWindow* NativeShell::page_window()
{
    return live_window();
}

void NativeShell::set_listening(std::string_view event, bool listening)
{
    if (auto* window = live_window())
        window->set_listening(event, listening);
}

std::shared_ptr<desktop::Updater> NativeShell::updater()
{
    return m_run.updater();
}

ErrorOr<void> NativeShell::open_address(std::string const& address)
{
    return m_plugins.open_address(address);
}

std::string NativeShell::version() const
{
    return m_context.version;
}

void NativeShell::hold_window(ShellWindow* window)
{
    m_window = window;
}

ShellWindow* NativeShell::live_window() const
{
    // Loaded once, so the pointer tested is the pointer returned even if hold_window() changes it
    // meanwhile.
    auto* window = m_window.load();
    return window && window->alive() ? window : nullptr;
}

void NativeShell::make_bridge(std::string origin)
{
    // The label passed here is what the grants are compared with: grants for "main" allow nothing
    // if the configured window has another label.
    m_bridge = std::make_unique<Bridge>(BridgeOptions { std::move(origin), m_context.window.label },
        m_context.grants, m_builder.commands, *this, weak_from_this());
}

void NativeShell::handle_call(
    std::string const& page_address, std::string const& message, commands::Resolver reply)
{
    m_bridge->handle(page_address, message, std::move(reply));
}

void NativeShell::open_externally(std::string const& address)
{
    (void)m_plugins.open_address(address);
}

}
