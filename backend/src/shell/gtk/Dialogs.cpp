/*
 * Shows GTK's native file chooser and passes the choice to a callback. show_open_file_dialog
 * returns while the dialog is still open, so a heap record carries the dialog's reference and the
 * callback over to on_response, which frees both and then calls back.
 */
#include <shell/gtk/Dialogs.h>

#include <gtk/gtk.h>

#include <cctype>
#include <memory>

namespace marl::shell {

namespace {

struct PendingDialog {
    GtkFileChooserNative* dialog { nullptr };
    std::function<void(FileDialogAnswer)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    // Takes the record over from the signal, so it is freed however this function is left.
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    // Stays none unless the dialog was accepted and has a local path to give.
    FileDialogAnswer answer;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            answer = std::string(path);
            g_free(path);
        }
    }
    // The dialog answers once: drop the handler before anything else can call it again.
    g_signal_handlers_disconnect_by_data(dialog, data);
    // Moved out so the callback can run last, once this dialog's reference has been given up.
    auto done = std::move(pending->done);
    g_object_unref(pending->dialog);
    done(std::move(answer));
}

}

// Only letters get a pair of cases: "7z" gives "*.7[zZ]", and "c*" gives "*.[cC][*]", where the
// star matches only itself.
std::string extension_pattern(std::string_view extension)
{
    std::string pattern = "*.";
    for (char c : extension) {
        // The cast matters where char is signed: std::isalpha is undefined for negative values
        // other than EOF.
        auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(byte));
            pattern += static_cast<char>(std::toupper(byte));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            // Kept literal inside a bracket of its own.
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

void show_open_file_dialog(GtkWindow* owner, FileFilter filter, std::function<void(FileDialogAnswer)> done)
{
    // The native chooser is not a widget that a parent would own; the reference returned here is
    // the caller's and must last until the response.
    GtkFileChooserNative* dialog
        = gtk_file_chooser_native_new(nullptr, owner, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileFilter* file_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(file_filter, filter.name.c_str());
    for (auto const& extension : filter.extensions)
        gtk_file_filter_add_pattern(file_filter, extension_pattern(extension).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), file_filter);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    // Modal only when there is an owner to block.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), owner != nullptr);

    auto* pending = new PendingDialog { dialog, std::move(done) };
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}
