/*
 * Builds a GTK window around one WebKit view, serves the page's files from the application's own
 * scheme and carries messages between page and shell. Impl holds the widgets and the recorded
 * window state, and its address is the user data of the signal handlers. GTK and WebKit call those
 * static handlers, which update Impl and pass the news on through MainWindowEvents. The window
 * operations come the other way: with_window takes them to the UI thread and drops them once the
 * window is gone. After destruction the widget pointers are null, while the recorded state can
 * still be read.
 */
#include <shell/gtk/MainWindow.h>

#include <core/PageEvents.h>
#include <shell/Bridge.h>
#include <shell/Operations.h>
#include <shell/gtk/Icon.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <set>

namespace marl::shell {

namespace {

// Used for the request handler and for the security settings alike. The configured origin and
// start page have to use this scheme, or their requests never reach on_scheme_request.
constexpr char const* SCHEME = "marl";

GdkWindowEdge resize_edge(ResizeDirection direction)
{
    switch (direction) {
    case ResizeDirection::North:
        return GDK_WINDOW_EDGE_NORTH;
    case ResizeDirection::South:
        return GDK_WINDOW_EDGE_SOUTH;
    case ResizeDirection::East:
        return GDK_WINDOW_EDGE_EAST;
    case ResizeDirection::West:
        return GDK_WINDOW_EDGE_WEST;
    case ResizeDirection::NorthEast:
        return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeDirection::NorthWest:
        return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeDirection::SouthEast:
        return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeDirection::SouthWest:
        // SouthWest leaves the switch for the final return, so the function gives a value on every
        // path.
        break;
    }
    return GDK_WINDOW_EDGE_SOUTH_WEST;
}

// Whether a window at this place would show at least partly on one of the monitors: a saved
// place on a monitor that is gone is left to the system.
bool on_some_monitor(int x, int y, int width, int height)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return false;
    // Sharing an edge is not enough. With a single 1920x1080 monitor at 0,0, an 800-wide window at
    // x 1900 overlaps by 20 pixels and counts, while one at x 1920 does not.
    GdkRectangle window { x, y, width, height };
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle monitor {};
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &monitor);
        GdkRectangle overlap {};
        if (gdk_rectangle_intersect(&window, &monitor, &overlap))
            return true;
    }
    return false;
}

// The pointer's place on the screen, where a drag asked for by the page starts.
std::pair<int, int> pointer_position()
{
    // Stays at 0, 0 when there is no display, seat or pointer to ask.
    int x = 0;
    int y = 0;
    if (GdkDisplay* display = gdk_display_get_default()) {
        if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
            if (GdkDevice* pointer = gdk_seat_get_pointer(seat))
                gdk_device_get_position(pointer, nullptr, &x, &y);
        }
    }
    return { x, y };
}

}

// Everything the signal handlers need. They keep a raw pointer to it, so it lives on the heap at
// one address and is handed over by moving the unique_ptr, never the object.
struct MainWindow::Impl {
    MainWindowOptions options;
    MainWindowEvents events;
    UiThread ui;

    // Both pointers are cleared in on_destroy. The view is a child of the window and goes with it,
    // so neither may be used after that.
    GtkWidget* window { nullptr };
    WebKitWebView* view { nullptr };
    WebKitWebContext* context { nullptr };
    WebKitUserContentManager* content { nullptr };
    // Atomic because alive() may be asked from any thread, while the widgets belong to the main
    // thread. It turns true only at the end of create.
    std::atomic<bool> alive { false };

    // The events the current page listens to; a new page starts with none.
    std::set<std::string, std::less<>> listening;
    // Kept current from the window's own events, so it is known even after the window is gone.
    desktop::WindowStateRecord state;
    // The last place seen while the window was neither maximized, fullscreen nor minimized.
    // on_window_state copies it into prev_x and prev_y when the window becomes maximized.
    int normal_x { 0 };
    int normal_y { 0 };
    // Empty until the first configure event, so the first size is reported whatever it is.
    std::optional<std::pair<int, int>> reported_size;
    // Asked for and not yet done by the window manager: a focus asked for right after it
    // treats the window as restored already.
    bool unminimize_pending { false };

    Impl(MainWindowOptions given_options, MainWindowEvents given_events, UiThread thread)
        : options(std::move(given_options))
        , events(std::move(given_events))
        , ui(thread)
    {
    }

    // The check for a living window sits inside the work given to the UI thread, not before it:
    // the window may be destroyed between the request and its turn, and the work would then use a
    // null widget.
    void with_window(std::function<void(Impl&)> work)
    {
        ui.run([this, work = std::move(work)] {
            if (alive && window)
                work(*this);
        });
    }

    bool minimized() const
    {
        // A window that is not realized has no surface yet and counts as not minimized. A pending
        // unminimize wins over the flag GDK still reports.
        GdkWindow* surface = gtk_widget_get_window(window);
        return !unminimize_pending && surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED);
    }

    // Shared by the window's close button and MainWindow::close. A listening page only gets the
    // event and the window stays open until something calls destroy; without a listener the window
    // goes at once, and on_destroy runs before this returns.
    void request_close()
    {
        if (listening.contains(CLOSE_REQUESTED_EVENT)) {
            if (events.emit)
                events.emit(CLOSE_REQUESTED_EVENT, "null");
        } else {
            gtk_widget_destroy(window);
        }
    }

    // The window's scheme: the embedded front-end, and nothing outside the application's origin.
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        std::string_view address = webkit_uri_scheme_request_get_uri(request);
        char const* method = webkit_uri_scheme_request_get_http_method(request);
        std::string_view verb = method ? method : "GET";
        // Each refusal ends the request with an error, since a request left unfinished would keep
        // the page waiting. The error is still ours after the call and is freed here.
        auto fail = [&](char const* message) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
        };
        auto const& origin = impl->options.config.origin;
        // The origin check comes before the substr below, which relies on the address being at
        // least as long as the origin.
        if (!is_under_origin(address, origin) || (verb != "GET" && verb != "HEAD"))
            return fail("Not found");
        // The file rules decode the path themselves, so they get it as it was sent.
        auto path = address.substr(origin.size());
        path = path.substr(0, path.find_first_of("?#"));
        if (path.empty())
            path = "/";
        // Without an asset provider every path is answered as not found.
        auto file = impl->options.assets ? impl->options.assets(path) : std::nullopt;
        if (!file)
            return fail("Not found");

        // Taken before the move below, which leaves the source string with no dependable size.
        auto size = file->bytes.size();
        // The body is used after this function returns, so the bytes move to a heap string that
        // the GBytes deletes with its last reference. The file's content is moved, not copied into
        // GLib memory.
        auto* bytes = new std::string(std::move(file->bytes));
        GBytes* body = g_bytes_new_with_free_func(
            bytes->data(), bytes->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); },
            bytes);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
        // The stream holds its own reference to the body, so ours can go right away.
        g_bytes_unref(body);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        webkit_uri_scheme_response_set_content_type(response, file->content_type.c_str());
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
    }

    // Takes a message from the page and answers it later. The reply object and the script context
    // are kept alive by references until the resolver is called; the answer then becomes a
    // JavaScript string on the UI thread.
    static gboolean on_message(
        WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        std::string message;
        // A value that is not a string goes on as an empty message, so on_call still gets a
        // resolver and the page can still be answered.
        if (jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            message = text ? text : "";
            g_free(text);
        }
        // The address comes from the view, not from the message, so the page cannot name another
        // one for itself.
        char const* page = impl->view ? webkit_web_view_get_uri(impl->view) : nullptr;

        // WebKit's own hold on the reply ends with this handler. This reference is what allows an
        // answer after the return, and the resolver's work releases it.
        webkit_script_message_reply_ref(reply);
        JSCContext* script_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
        auto ui = impl->ui;
        // The resolver captures copies and no Impl, so answering does not touch the window's
        // state. The text is made where the answer is given; only the JavaScript part has to wait
        // for the UI thread.
        commands::Resolver resolver([ui, reply, script_context](commands::Answer answer) {
            ui.run([reply, script_context, text = reply_text(answer)] {
                JSCValue* result = jsc_value_new_string(script_context, text.c_str());
                webkit_script_message_reply_return_value(reply, result);
                g_object_unref(result);
                webkit_script_message_reply_unref(reply);
                g_object_unref(script_context);
            });
        });
        if (impl->events.on_call)
            impl->events.on_call(page ? page : "", std::move(message), std::move(resolver));
        // TRUE tells WebKit that the message is handled here and that the reply may follow later.
        return TRUE;
    }

    // Decides what the view may load. TRUE means the decision was made here, FALSE leaves it to
    // WebKit's default.
    static gboolean on_decide_policy(
        WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            // Nothing is downloaded: a response the view cannot show is dropped.
            if (!webkit_response_policy_decision_is_mime_type_supported(
                    WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            // A type the view can show needs no special treatment.
            return FALSE;
        }
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string address = uri ? uri : "";
        // The two about: addresses belong to empty and inline frames, which have no address under
        // the origin but are part of the application's page.
        bool own_page = is_under_origin(address, impl->options.config.origin) || address == "about:blank"
            || address == "about:srcdoc";
        // The type matters as well as the address: one of the application's own pages asked for in
        // a new window is refused below, and is not given to the opener either.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own_page) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // Away from the application, or into a new window: refused here. A user's click on a
        // web or mail link goes to the opener, which checks the address's scheme; a script's
        // navigation goes nowhere.
        webkit_policy_decision_ignore(decision);
        if (!own_page && webkit_navigation_action_is_user_gesture(action) && impl->events.open_externally)
            impl->events.open_externally(address);
        return TRUE;
    }

    // No view is returned, so a request for a second window, such as window.open, yields none.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    // Clears at commit rather than at the start of a load, so a navigation refused by
    // on_decide_policy leaves the present page's listeners in place.
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        // A new page has not asked for any event yet.
        if (event == WEBKIT_LOAD_COMMITTED)
            static_cast<Impl*>(data)->listening.clear();
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
    {
        static_cast<Impl*>(data)->request_close();
        // Stops GTK's default, which would destroy the window even though the page was asked to
        // decide.
        return TRUE;
    }

    // Runs for every destruction except the one in ~MainWindow, which disconnects it first. The
    // flag and pointers are cleared before on_destroyed, so a callback that asks the window
    // anything already finds it gone.
    static void on_destroy(GtkWidget*, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        impl->state.visible = gtk_widget_get_visible(impl->window);
        impl->alive = false;
        impl->window = nullptr;
        impl->view = nullptr;
        if (impl->events.on_destroyed)
            impl->events.on_destroyed();
    }

    // Follows moves and resizes. It records the geometry for the next start and tells the page
    // about new sizes.
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        GtkWindow* window = GTK_WINDOW(impl->window);
        int width = 0;
        int height = 0;
        int x = 0;
        int y = 0;
        gtk_window_get_size(window, &width, &height);
        gtk_window_get_position(window, &x, &y);
        GdkWindow* surface = gtk_widget_get_window(impl->window);
        // With no surface there are no flags, and the window counts as normal.
        auto flags = surface ? gdk_window_get_state(surface) : GdkWindowState {};
        bool normal = !(
            flags & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED));
        impl->state.x = x;
        impl->state.y = y;
        // The size is kept only from the normal state. A window of 800x600 at 100,50 that fills a
        // 1920x1080 screen keeps 800, 600 and the normal place 100,50, while state.x and state.y
        // follow to 0,0.
        if (normal) {
            impl->state.width = static_cast<std::uint32_t>(width);
            impl->state.height = static_cast<std::uint32_t>(height);
            impl->normal_x = x;
            impl->normal_y = y;
        }
        // Configure events also come for plain moves. After 800x600 has been reported, moving the
        // window emits nothing; a change to 801x600 emits {"width":801,"height":600}.
        if (impl->reported_size != std::pair { width, height }) {
            impl->reported_size = std::pair { width, height };
            if (impl->events.emit)
                impl->events.emit(RESIZED_EVENT, fmt::format(R"({{"width":{},"height":{}}})", width, height));
        }
        // FALSE lets GTK's own handler see the event too, which it needs to lay out the window.
        return FALSE;
    }

    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        bool maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
        // Only the step into the maximized state copies the normal place. Later state events while
        // maximized, such as a focus change, must leave prev_x and prev_y alone.
        if (maximized && !impl->state.maximized) {
            impl->state.prev_x = impl->normal_x;
            impl->state.prev_y = impl->normal_y;
        }
        impl->state.maximized = maximized;
        // The window manager has acted on the minimized state, so GDK's flag can be relied on
        // again.
        if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
            impl->unminimize_pending = false;
        impl->state.fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
        return FALSE;
    }
};

MainWindow::MainWindow(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

MainWindow::~MainWindow()
{
    if (m_impl->window) {
        // Disconnected before the destroy, so dropping the object does not call on_destroy and
        // on_destroyed is not told. A window destroyed earlier has a null pointer here and needs
        // nothing.
        g_signal_handlers_disconnect_by_data(m_impl->window, m_impl.get());
        gtk_widget_destroy(m_impl->window);
    }
}

// Sets things up in the order they depend on each other: storage, context and scheme, content
// manager with script and handler, view, window, signals, and only then the first load. An error
// return ends the setup with no MainWindow made.
ErrorOr<std::unique_ptr<MainWindow>> MainWindow::create(
    MainWindowOptions options, MainWindowEvents events, UiThread ui)
{
    auto impl = std::make_unique<Impl>(std::move(options), std::move(events), ui);
    // Stays valid for the handlers when the unique_ptr moves into the MainWindow at the end,
    // because the object itself does not move.
    auto* raw = impl.get();
    auto const& config = raw->options.config;

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory",
        raw->options.data_folder.c_str(), "base-cache-directory", raw->options.cache_folder.c_str(), nullptr);
    if (!data)
        return Error::from_string("failed to set up the web view's storage");
    raw->context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    if (!raw->context)
        return Error::from_string("failed to create the web view's context");
    // Has to be in place before the view loads the start page, whose files are answered by this
    // handler.
    webkit_web_context_register_uri_scheme(raw->context, SCHEME, Impl::on_scheme_request, raw, nullptr);
    // Secure, so the page has a secure context; CORS-enabled, so its own requests are allowed.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(raw->context);
    webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);

    raw->content = webkit_user_content_manager_new();
    // Only the top frame gets the script, so frames inside the page do not have what it installs.
    WebKitUserScript* script = webkit_user_script_new(raw->options.user_script.c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(raw->content, script);
    webkit_user_script_unref(script);
    // The part after the colons limits the signal to this one handler name. It is connected before
    // the name is registered, so no message can arrive unheard.
    std::string signal = "script-message-with-reply-received::" + std::string(MESSAGE_HANDLER);
    g_signal_connect(raw->content, signal.c_str(), G_CALLBACK(Impl::on_message), raw);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        raw->content, std::string(MESSAGE_HANDLER).c_str(), nullptr);

    WebKitSettings* settings = webkit_settings_new();
    // Works along with on_create, which refuses the windows that are still asked for.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // The page is flat (no video, no 3D, no canvas), so it is drawn without compositing: under
    // software GL every composited layer is window-sized anonymous memory, which roughly doubled the
    // web process, and setting up the GL context delayed the first frame.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Made through g_object_new because context and content manager can be given to a view only
    // while it is constructed.
    raw->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", raw->context,
        "user-content-manager", raw->content, "settings", settings, nullptr));
    g_object_unref(settings);
    if (!raw->view)
        return Error::from_string("failed to create the web view");
    g_signal_connect(raw->view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), raw);
    g_signal_connect(raw->view, "create", G_CALLBACK(Impl::on_create), raw);
    g_signal_connect(raw->view, "load-changed", G_CALLBACK(Impl::on_load_changed), raw);

    raw->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!raw->window)
        return Error::from_string("failed to create the window");
    GtkWindow* window = GTK_WINDOW(raw->window);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_role(window, config.label.c_str());
    gtk_window_set_decorated(window, config.decorated);
    gtk_window_set_resizable(window, TRUE);
    // The window keeps its own reference, so the one from decode_icon is released. Bytes that do
    // not decode leave the window without an icon of its own.
    if (GdkPixbuf* icon = decode_icon(raw->options.icon)) {
        gtk_window_set_icon(window, icon);
        g_object_unref(icon);
    }
    GdkGeometry limits {};
    limits.min_width = static_cast<gint>(config.min_width);
    limits.min_height = static_cast<gint>(config.min_height);
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);

    if (raw->options.restore) {
        // A saved size below the configured minimum is raised before it is used, so the state
        // recorded here agrees with the hints above.
        auto restored = desktop::clamp_to_minimum(*raw->options.restore, config.min_width, config.min_height);
        raw->state = restored;
        gtk_window_set_default_size(
            window, static_cast<gint>(restored.width), static_cast<gint>(restored.height));
        // A maximized window is placed where it was before it was maximized. Saved with x,y 0,0
        // and prev 100,50, it is placed at 100,50 and then maximized, so unmaximizing can lead
        // back there.
        int x = restored.maximized ? restored.prev_x : restored.x;
        int y = restored.maximized ? restored.prev_y : restored.y;
        // Set before any configure event arrives, so a window maximized straight away still has a
        // normal place for on_window_state to copy.
        raw->normal_x = x;
        raw->normal_y = y;
        if (on_some_monitor(x, y, static_cast<int>(restored.width), static_cast<int>(restored.height)))
            gtk_window_move(window, x, y);
        if (restored.maximized)
            gtk_window_maximize(window);
        // The state's flags say how the window was left; it opens visible and with the
        // configured frame all the same.
        raw->state.maximized = false;
        raw->state.visible = true;
        raw->state.decorated = config.decorated;
        raw->state.fullscreen = false;
    } else {
        gtk_window_set_default_size(
            window, static_cast<gint>(config.width), static_cast<gint>(config.height));
        raw->state.width = config.width;
        raw->state.height = config.height;
        raw->state.decorated = config.decorated;
    }

    gtk_container_add(GTK_CONTAINER(raw->window), GTK_WIDGET(raw->view));
    // Connected before the window is shown, so its first size and state are recorded and reported
    // too.
    g_signal_connect(raw->window, "delete-event", G_CALLBACK(Impl::on_delete), raw);
    g_signal_connect(raw->window, "destroy", G_CALLBACK(Impl::on_destroy), raw);
    g_signal_connect(raw->window, "configure-event", G_CALLBACK(Impl::on_configure), raw);
    g_signal_connect(raw->window, "window-state-event", G_CALLBACK(Impl::on_window_state), raw);

    webkit_web_view_load_uri(raw->view, config.start_page.c_str());
    // Set before the window is shown, because showing may already lead to events whose receivers
    // ask whether the window is alive.
    raw->alive = true;
    gtk_widget_show_all(raw->window);
    gtk_window_present(window);
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<MainWindow>(new MainWindow(std::move(impl)));
}

void MainWindow::show()
{
    // A visible window is left as it is; a minimized one stays minimized.
    m_impl->with_window([](Impl& impl) {
        if (!gtk_widget_get_visible(impl.window))
            gtk_widget_show(impl.window);
    });
}

void MainWindow::unminimize()
{
    // The flag is set only for a window that really is minimized. Otherwise no change of the
    // minimized state would follow to clear it, and minimized() would go on answering false.
    m_impl->with_window([](Impl& impl) {
        if (!impl.minimized())
            return;
        impl.unminimize_pending = true;
        gtk_window_deiconify(GTK_WINDOW(impl.window));
    });
}

// Does not bring back a hidden or minimized window; show or unminimize has to come first. Right
// after unminimize it works, because the pending flag makes minimized() false.
void MainWindow::set_focus()
{
    m_impl->with_window([](Impl& impl) {
        GtkWindow* window = GTK_WINDOW(impl.window);
        if (gtk_widget_get_visible(impl.window) && !impl.minimized() && !gtk_window_is_active(window))
            gtk_window_present(window);
    });
}

void MainWindow::hide()
{
    m_impl->with_window([](Impl& impl) { gtk_widget_hide(impl.window); });
}

void MainWindow::minimize()
{
    m_impl->with_window([](Impl& impl) { gtk_window_iconify(GTK_WINDOW(impl.window)); });
}

void MainWindow::toggle_maximize()
{
    // The state is read when the work runs, so two quick calls may both see the old one if the
    // window manager has not acted yet.
    m_impl->with_window([](Impl& impl) {
        GtkWindow* window = GTK_WINDOW(impl.window);
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
    });
}

void MainWindow::close()
{
    m_impl->with_window([](Impl& impl) { impl.request_close(); });
}

// Skips the question to the page that close asks, so a page that took over the close can end the
// window with it.
void MainWindow::destroy()
{
    m_impl->with_window([](Impl& impl) { gtk_widget_destroy(impl.window); });
}

bool MainWindow::alive() const
{
    return m_impl->alive;
}

bool MainWindow::is_maximized() const
{
    // The order matters: after destruction the window pointer is null and must not reach GTK.
    return m_impl->alive && gtk_window_is_maximized(GTK_WINDOW(m_impl->window));
}

ErrorOr<void> MainWindow::start_dragging()
{
    if (!m_impl->alive)
        return Error::from_string("the window is gone");
    auto [x, y] = pointer_position();
    // The request comes from the page, not from a GTK button handler, so button and pointer place
    // are supplied here. From then on the window manager moves the window.
    gtk_window_begin_move_drag(
        GTK_WINDOW(m_impl->window), GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
    return {};
}

ErrorOr<void> MainWindow::start_resize_dragging(ResizeDirection direction)
{
    auto edge = resize_edge(direction);
    if (!m_impl->alive)
        return Error::from_string("the window is gone");
    auto [x, y] = pointer_position();
    gtk_window_begin_resize_drag(
        GTK_WINDOW(m_impl->window), edge, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
    return {};
}

void MainWindow::set_listening(std::string_view event, bool listening)
{
    // Asking twice for one event keeps a single entry, so one removal ends it; removing an unknown
    // event does nothing. The set's transparent comparison lets find take the string_view without
    // making a string.
    if (listening)
        m_impl->listening.emplace(event);
    else if (auto found = m_impl->listening.find(event); found != m_impl->listening.end())
        m_impl->listening.erase(found);
}

void MainWindow::evaluate(std::string const& script)
{
    if (!m_impl->alive || !m_impl->view)
        return;
    // No callback is given, so the script's result and errors are not reported. The length is
    // passed along, so WebKit need not look for a terminating null.
    webkit_web_view_evaluate_javascript(m_impl->view, script.c_str(), static_cast<gssize>(script.size()),
        nullptr, nullptr, nullptr, nullptr, nullptr);
}

desktop::WindowStateRecord MainWindow::state() const
{
    // Works on a copy. Visibility is asked of the living window because no handler records each
    // show and hide; after destruction the recorded value stands.
    auto state = m_impl->state;
    if (m_impl->alive)
        state.visible = gtk_widget_get_visible(m_impl->window);
    return state;
}

GtkWindow* MainWindow::gtk_window() const
{
    return m_impl->alive ? GTK_WINDOW(m_impl->window) : nullptr;
}

}
