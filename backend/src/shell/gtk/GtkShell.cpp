/*
 * Runs the shell on GTK: it opens the display, turns termination signals into quits, and builds
 * the window, trays and dialogs from inside the main loop. The start function enters the loop as a
 * source of its own, while quitting and file dialogs are posted through ui() to reach the GTK
 * thread. m_window is null until create_window_impl succeeds and may later hold a destroyed
 * window, so its users test both the pointer and alive().
 */
#include <shell/gtk/GtkShell.h>

#include <platform/KnownFolders.h>
#include <shell/gtk/Dialogs.h>
#include <shell/gtk/Tray.h>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <string_view>

namespace marl::shell {

GtkShell::GtkShell(ShellBuilder builder, AppContext context, std::vector<std::string> arguments)
    : NativeShell(std::move(builder), std::move(context), std::move(arguments))
{
}

GtkShell::~GtkShell() = default;

ErrorOr<void> GtkShell::open_impl()
{
    // Unlike gtk_init, this returns on failure instead of ending the process, so the error can be
    // reported. With DISPLAY set to ":5" the text ends in "display :5"; unset, it ends at
    // "display".
    if (!gtk_init_check(nullptr, nullptr)) {
        char const* display = std::getenv("DISPLAY");
        return Error::formatted(
            ErrorKind::Io, "cannot open the display{}{}", display ? " " : "", display ? display : "");
    }
    return {};
}

ErrorOr<void> GtkShell::watch_impl()
{
    // A polite end (a session closing, a terminal's Ctrl+C) is a quit, like the tray's "Quit".
    auto quit = [](gpointer data) -> gboolean {
        // GLib calls this from the main loop, not from the signal handler itself, so ordinary code
        // that locks or allocates may run here.
        static_cast<GtkShell*>(data)->exit(0);
        // Keeps the source installed; once it was removed, a second signal would no longer arrive
        // here.
        return G_SOURCE_CONTINUE;
    };
    // The sources hold a bare pointer, so the shell must outlive the loop that dispatches them.
    g_unix_signal_add(SIGTERM, quit, this);
    g_unix_signal_add(SIGINT, quit, this);
    return {};
}

void GtkShell::loop_impl(std::function<void()> start)
{
    // Before any posted work: the window and the set-up hook come first.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // One run is enough. Removing the source calls the destroy function below, which
            // deletes the heap copy of the function.
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(start)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    gtk_main();
}

void GtkShell::quit_impl(int)
{
    // Posted because gtk_main_quit belongs on the GTK thread; the level is tested there, as
    // quitting with no main loop running is an error in GTK.
    ui().post([] {
        if (gtk_main_level() > 0)
            gtk_main_quit();
    });
}

ErrorOr<void> GtkShell::create_window_impl()
{
    auto local = TRY(platform::local_folder());
    // The page's browser storage belongs to its origin and to this folder; neither changes
    // between versions.
    MainWindowOptions options {
        context().window,
        plugins().restore(),
        local / "webview",
        local / "webview-cache",
        context().assets,
        context().default_window_icon,
        bridge_user_script(),
    };
    // The callbacks capture this shell bare; the shell owns the window through m_window.
    MainWindowEvents events {
        [this](std::string page, std::string message, commands::Resolver reply) {
            handle_call(page, message, std::move(reply));
        },
        [this](std::string_view name, std::string payload) { emit(name, std::move(payload)); },
        [this](std::string const& address) { open_externally(address); },
        [this] { exit(0); },
    };
    // Comes before the window exists, so no message from its page can reach handle_call ahead of
    // the bridge.
    make_bridge(context().window.origin);
    m_window = TRY(MainWindow::create(std::move(options), std::move(events), ui()));
    // Passes on a plain pointer; ownership stays with m_window.
    hold_window(m_window.get());
    return {};
}

void GtkShell::abandon_start_impl()
{
    // Hidden, not destroyed: the window object stays in m_window while the loop is told to end.
    if (m_window && m_window->alive())
        gtk_widget_hide(GTK_WIDGET(m_window->gtk_window()));
    gtk_main_quit();
}

void GtkShell::evaluate_impl(std::string const& script)
{
    // A script for a window not yet made or already gone is dropped.
    if (m_window && m_window->alive())
        m_window->evaluate(script);
}

ErrorOr<std::unique_ptr<NativeTray>> GtkShell::create_tray_impl(TrayOptions options)
{
    std::unique_ptr<NativeTray> tray = TRY(Tray::create(std::move(options), *this, ui()));
    return tray;
}

void GtkShell::open_file_dialog_impl(FileFilter filter, std::function<void(FileDialogAnswer)> done)
{
    // The shared pointer keeps the shell alive until the work has run; mutable lets the filter and
    // the callback be moved out of the closure.
    ui().post([self = std::static_pointer_cast<GtkShell>(shared_from_this()), filter = std::move(filter),
                  done = std::move(done)]() mutable {
        // Looked up when the work runs, not when it was posted, since the window may have gone in
        // between; the dialog then opens without an owner.
        auto* window = self->m_window.get();
        show_open_file_dialog(
            window && window->alive() ? window->gtk_window() : nullptr, std::move(filter), std::move(done));
    });
}

void GtkShell::close_impl()
{
}

int run_shell(ShellBuilder builder, AppContext context, std::vector<std::string> arguments)
{
    // Has to be owned by a shared pointer, because open_file_dialog_impl calls shared_from_this.
    auto shell = std::make_shared<GtkShell>(std::move(builder), std::move(context), std::move(arguments));
    return shell->run();
}

}
