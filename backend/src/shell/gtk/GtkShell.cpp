#include <shell/gtk/GtkShell.h>

#include <json/Writer.h>
#include <platform/KnownFolders.h>
#include <shell/Operations.h>
#include <shell/gtk/Dialogs.h>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace marl::shell {

GtkShell::GtkShell(ShellBuilder builder, AppContext context, std::vector<std::string> arguments)
    : m_builder(std::move(builder))
    , m_context(std::move(context))
    , m_plugins(m_context.product_name, m_context.window.label, std::move(arguments))
{
}

GtkShell::~GtkShell() = default;

int GtkShell::run()
{
    if (!gtk_init_check(nullptr, nullptr)) {
        char const* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "running the application failed: cannot open the display%s%s\n",
            display ? " " : "", display ? display : "");
        return FATAL_EXIT;
    }

    auto go_on = m_plugins.initialise(m_builder.plugins);
    if (go_on.is_error()) {
        std::fprintf(stderr, "running the application failed: %s\n", go_on.error().message.c_str());
        return FATAL_EXIT;
    }
    // A second launch has handed its arguments to the running instance: done, with no window.
    if (!go_on.value())
        return 0;

    serve_later_launches();

    // A polite end (a session closing, a terminal's Ctrl+C) is a quit, like the tray's "Quit".
    auto quit = [](gpointer data) -> gboolean {
        static_cast<GtkShell*>(data)->exit(0);
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGTERM, quit, this);
    g_unix_signal_add(SIGINT, quit, this);

    // The window and the set-up hook come once the loop runs.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            static_cast<GtkShell*>(data)->start();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gtk_main();
    finish();
    return m_run.exit_code();
}

void GtkShell::serve_later_launches()
{
    std::weak_ptr<GtkShell> weak = weak_from_this();
    m_plugins.serve_later_launches([weak](desktop::Handover handover) {
        post_to_ui([weak, handover = std::move(handover)] {
            if (auto shell = weak.lock(); shell && shell->m_builder.on_second_instance)
                shell->m_builder.on_second_instance(*shell, handover);
        });
    });
}

ErrorOr<void> GtkShell::create_window()
{
    auto local = TRY(platform::local_folder());
    // The page's browser storage belongs to its origin and to this folder; neither changes
    // between versions.
    MainWindowOptions options {
        m_context.window,
        m_plugins.restore(),
        local / "webview",
        local / "webview-cache",
        m_context.assets,
        m_context.default_window_icon,
        bridge_user_script(),
    };
    MainWindowEvents events {
        [this](std::string page, std::string message, commands::Resolver reply) {
            m_bridge->handle(page, message, std::move(reply));
        },
        [this](std::string_view name, std::string payload) { emit(name, std::move(payload)); },
        [this](std::string const& address) {
            // The page cannot tell; a refused or failed opening only ends up here.
            (void)m_plugins.open_address(address);
        },
        [this] { exit(0); },
    };
    m_bridge = std::make_unique<Bridge>(BridgeOptions { m_context.window.origin, m_context.window.label },
        m_context.grants, m_builder.commands, *this, weak_from_this());
    m_window = TRY(MainWindow::create(std::move(options), std::move(events), m_ui));
    m_window_ptr = m_window.get();
    return {};
}

void GtkShell::start()
{
    auto started = start_application(m_builder, *this, [this] { return create_window(); });
    if (!started.is_error())
        return;
    // No partial start is left in sight: whatever tray icon was built goes with the window.
    m_run.fail_setup(started.error());
    if (m_window && m_window->alive())
        gtk_widget_hide(GTK_WIDGET(m_window->gtk_window()));
    gtk_main_quit();
}

void GtkShell::finish()
{
    m_run.end_loop();
    if (!m_run.fatal() && m_window)
        m_plugins.save_window_state(m_window->state());
    m_plugins.release();
}

void GtkShell::emit(std::string_view name, std::string payload)
{
    auto script = event_script(name, payload);
    if (!script)
        return;
    // Always through the loop, from the main thread as well, so events keep the order sent.
    post_to_ui([self = shared_from_this(), script = std::move(*script)] {
        if (auto* window = self->m_window_ptr.load(); window && window->alive())
            window->evaluate(script);
    });
}

void GtkShell::run_on_main_thread(std::function<void()> work)
{
    if (!m_run.loop_ended())
        m_ui.run(std::move(work));
}

AppWindow* GtkShell::find_window(std::string_view label)
{
    if (label != m_context.window.label)
        return nullptr;
    auto* window = m_window_ptr.load();
    return window && window->alive() ? window : nullptr;
}

TrayIcon* GtkShell::find_tray_icon(std::string_view id)
{
    return m_run.find_tray(id);
}

void GtkShell::show_notification(std::string title, std::string body)
{
    m_plugins.show_notification(std::move(title), std::move(body));
}

void GtkShell::open_file_dialog(FileFilter filter, std::function<void(FileDialogAnswer)> done)
{
    if (!m_plugins.has(Plugin::Dialogs))
        return done(std::nullopt);
    post_to_ui([self = shared_from_this(), filter = std::move(filter), done = std::move(done)]() mutable {
        show_open_file_dialog(self->m_window_ptr.load(), std::move(filter), std::move(done));
    });
}

void GtkShell::exit(int code)
{
    if (!m_run.ask_exit(code))
        return;
    post_to_ui([] {
        if (gtk_main_level() > 0)
            gtk_main_quit();
    });
}

void GtkShell::restart()
{
    m_ui.run([self = shared_from_this()] {
        if (!self->start_again().is_error())
            self->exit(0);
    });
}

ErrorOr<void> GtkShell::start_again()
{
    return m_plugins.start_again();
}

std::span<unsigned char const> GtkShell::default_window_icon() const
{
    return m_context.default_window_icon;
}

ErrorOr<void> GtkShell::register_updater()
{
    return m_run.register_updater(m_context);
}

ErrorOr<void> GtkShell::add_tray_icon(TrayOptions options)
{
    m_run.add_tray(TRY(Tray::create(std::move(options), *this, m_ui)));
    return {};
}

void GtkShell::run_operation(std::string_view operation, json::Object const& args, commands::Resolver reply)
{
    dispatch_operation(*this, operation, args, std::move(reply));
}

PageWindow* GtkShell::page_window()
{
    auto* window = m_window_ptr.load();
    return window && window->alive() ? window : nullptr;
}

void GtkShell::set_listening(std::string_view event, bool listening)
{
    if (auto* window = m_window_ptr.load(); window && window->alive())
        window->set_listening(event, listening);
}

std::shared_ptr<desktop::Updater> GtkShell::updater()
{
    return m_run.updater();
}

ErrorOr<void> GtkShell::open_address(std::string const& address)
{
    return m_plugins.open_address(address);
}

std::string GtkShell::version() const
{
    return m_context.version;
}

int run_shell(ShellBuilder builder, AppContext context, std::vector<std::string> arguments)
{
    auto shell = std::make_shared<GtkShell>(std::move(builder), std::move(context), std::move(arguments));
    return shell->run();
}

}
