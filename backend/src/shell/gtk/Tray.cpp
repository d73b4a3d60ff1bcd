/*
 * Shows a status icon with a menu and turns GTK's clicks and menu choices into calls to the
 * handlers in TrayOptions. Tray::create builds the menu first and the icon second, then connects
 * both to static handlers that receive pointers into Impl. A click goes through on_button, which
 * reports it and may open the menu; a chosen item goes through on_item_activate with its id. Impl
 * owns the widgets and the handlers' data, so it has to outlive the connections.
 */
#include <shell/gtk/Tray.h>

#include <shell/gtk/Icon.h>

#include <gtk/gtk.h>

namespace marl::shell {

// The status icon is the tray model this desktop offers: a tooltip, clicks, and a menu on the
// right button. GTK marks it deprecated in favour of nothing that fits.
struct Tray::Impl {
    TrayOptions options;
    Application& app;
    UiThread ui;
    GtkStatusIcon* icon { nullptr };
    GtkWidget* menu { nullptr };
    // The item ids, kept alive for the menu's handlers.
    std::vector<std::unique_ptr<std::string>> item_ids;

    Impl(TrayOptions given, Application& application, UiThread thread)
        : options(std::move(given))
        , app(application)
        , ui(thread)
    {
    }

    // Either pointer is null when create failed halfway. The handlers are disconnected before our
    // reference goes, since GTK might hold the icon longer. The menu is destroyed in this body,
    // before the members its items point to.
    ~Impl()
    {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (icon) {
            gtk_status_icon_set_visible(icon, FALSE);
            g_signal_handlers_disconnect_by_data(icon, this);
            g_object_unref(icon);
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (menu)
            gtk_widget_destroy(menu);
    }

    // What one menu item's handler gets: the Impl for the callback and the application, and the
    // item's own id.
    struct ItemData {
        Impl* impl;
        std::string const* id;
    };
    // Held through pointers so that each address given to GTK stays the same while the vector
    // grows.
    std::vector<std::unique_ptr<ItemData>> item_data;

    static void on_item_activate(GtkMenuItem*, gpointer data)
    {
        auto* item = static_cast<ItemData*>(data);
        if (item->impl->options.on_menu_event)
            item->impl->options.on_menu_event(item->impl->app, *item->id);
    }

    static void on_popup_menu(GtkStatusIcon*, guint, guint, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        // With no event given, GTK places the menu by the event it is handling at the moment.
        gtk_menu_popup_at_pointer(GTK_MENU(impl->menu), nullptr);
    }

    static MouseButton button_of(guint button)
    {
        switch (button) {
        case 1:
            return MouseButton::Left;
        case 2:
            return MouseButton::Middle;
        // Button 3 and also any higher number, such as 8, count as the right button.
        default:
            return MouseButton::Right;
        }
    }

    // GTK sends the single presses of a double click as well: Click Down, Click Up, Click Down,
    // DoubleClick Down, Click Up.
    static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data)
    {
        auto* impl = static_cast<Impl*>(data);
        TrayEvent tray_event;
        tray_event.button = button_of(event->button);
        switch (event->type) {
        case GDK_BUTTON_PRESS:
            tray_event.kind = TrayEventKind::Click;
            tray_event.state = ButtonState::Down;
            break;
        case GDK_BUTTON_RELEASE:
            tray_event.kind = TrayEventKind::Click;
            tray_event.state = ButtonState::Up;
            break;
        case GDK_2BUTTON_PRESS:
            tray_event.kind = TrayEventKind::DoubleClick;
            tray_event.state = ButtonState::Down;
            break;
        default:
            // Other kinds, such as a triple click, are not reported.
            return FALSE;
        }
        if (impl->options.on_icon_event)
            impl->options.on_icon_event(impl->app, tray_event);
        // The right button still reaches the icon's own handling, which opens the menu.
        bool left_opens_menu = impl->options.menu_on_left_click && tray_event.button == MouseButton::Left;
        // Opens on the release only, so a press and its release do not open the menu twice.
        if (left_opens_menu && tray_event.kind == TrayEventKind::Click
            && tray_event.state == ButtonState::Up) {
            gtk_menu_popup_at_pointer(GTK_MENU(impl->menu), reinterpret_cast<GdkEvent*>(event));
            return TRUE;
        }
        return FALSE;
    }
};

Tray::Tray(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

Tray::~Tray() = default;

ErrorOr<std::unique_ptr<Tray>> Tray::create(TrayOptions options, Application& app, UiThread ui)
{
    auto impl = std::make_unique<Impl>(std::move(options), app, ui);

    impl->menu = gtk_menu_new();
    if (!impl->menu)
        return Error::from_string("failed to build the tray menu");
    // A new menu starts with a floating reference. Taking it makes Impl the owner until its
    // destructor.
    g_object_ref_sink(impl->menu);
    for (auto const& item : impl->options.menu) {
        GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
        if (!widget)
            return Error::formatted("failed to build the tray menu item {}", item.id);
        gtk_widget_set_sensitive(widget, item.enabled);
        impl->item_ids.push_back(std::make_unique<std::string>(item.id));
        // Filled before the signal is connected, which needs the final addresses of both the id
        // and this record.
        impl->item_data.push_back(
            std::make_unique<Impl::ItemData>(Impl::ItemData { impl.get(), impl->item_ids.back().get() }));
        g_signal_connect(
            widget, "activate", G_CALLBACK(Impl::on_item_activate), impl->item_data.back().get());
        gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), widget);
    }
    // Items start hidden and would be missing when the menu opens.
    gtk_widget_show_all(impl->menu);

    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    impl->icon = gtk_status_icon_new();
    if (!impl->icon)
        return Error::from_string("failed to build the tray icon");
    gtk_status_icon_set_name(impl->icon, impl->options.id.c_str());
    gtk_status_icon_set_title(impl->icon, impl->options.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(impl->icon, impl->options.tooltip.c_str());
    // If the bytes do not decode, the icon is still made, only without a picture.
    if (GdkPixbuf* image = decode_icon(impl->options.icon)) {
        gtk_status_icon_set_from_pixbuf(impl->icon, image);
        g_object_unref(image);
    }
    // Press and release share one handler, which tells them apart by the event's type.
    g_signal_connect(impl->icon, "button-press-event", G_CALLBACK(Impl::on_button), impl.get());
    g_signal_connect(impl->icon, "button-release-event", G_CALLBACK(Impl::on_button), impl.get());
    g_signal_connect(impl->icon, "popup-menu", G_CALLBACK(Impl::on_popup_menu), impl.get());
    gtk_status_icon_set_visible(impl->icon, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS

    return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

std::string const& Tray::id() const
{
    return m_impl->options.id;
}

void Tray::hide()
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(m_impl->icon, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void Tray::set_tooltip(std::string tooltip)
{
    auto* impl = m_impl.get();
    // The text moves into the work, so it is still there when the UI thread gets to it.
    impl->ui.run([impl, tooltip = std::move(tooltip)] {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_status_icon_set_tooltip_text(impl->icon, tooltip.c_str());
        G_GNUC_END_IGNORE_DEPRECATIONS
    });
}

}
