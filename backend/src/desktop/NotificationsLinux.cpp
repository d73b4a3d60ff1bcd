#include <desktop/Notifications.h>

#include <libnotify/notify.h>

namespace marl::desktop {

namespace {

// Texts reach the service over D-Bus, which takes valid UTF-8 only.
std::string valid_text(std::string_view text)
{
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

}

std::string notification_body(std::string_view body)
{
    auto valid = valid_text(body);
    gchar* escaped = g_markup_escape_text(valid.c_str(), static_cast<gssize>(valid.size()));
    std::string out(escaped);
    g_free(escaped);
    return out;
}

bool Notifier::open_service(std::string const& app_name)
{
    return notify_is_initted() || notify_init(app_name.c_str());
}

void Notifier::show_now(std::string const& title, std::string const& body)
{
    // The summary is plain text by the notification protocol; only the body is markup.
    auto summary = valid_text(title);
    auto text = notification_body(body);
    NotifyNotification* notification = notify_notification_new(summary.c_str(), text.c_str(), nullptr);
    GError* error = nullptr;
    if (!notify_notification_show(notification, &error))
        g_clear_error(&error);
    g_object_unref(notification);
}

}
