/* The benchmarks' reference: a bare WebKitGTK window of the program's size and frame, showing a
 * page from a file, with its web-site data in folders of its own (as the program has). It draws
 * without compositing, as the program does, unless POLICY is "default" (WebKitGTK's own choice).
 *   bare PAGE.html DATA_FOLDER CACHE_FOLDER [never|default] */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void on_destroy(GtkWidget* widget, gpointer data)
{
    (void)widget;
    (void)data;
    gtk_main_quit();
}

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        g_printerr("usage: bare PAGE.html DATA_FOLDER CACHE_FOLDER [never|default]\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", argv[2], "base-cache-directory", argv[3], NULL);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    if (argc == 4 || g_strcmp0(argv[4], "default") != 0) {
        WebKitSettings* settings = webkit_web_view_get_settings(view);
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1120, 760);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);

    gchar* uri = g_filename_to_uri(argv[1], NULL, NULL);
    webkit_web_view_load_uri(view, uri);
    g_free(uri);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_main();
    return 0;
}
