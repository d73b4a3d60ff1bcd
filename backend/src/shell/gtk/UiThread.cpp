#include <shell/gtk/UiThread.h>

#include <glib.h>

#include <cstdio>
#include <exception>

namespace marl::shell {

void post_to_ui(std::function<void()> work)
{
    // Idle sources of one priority run in the order they were added, so posted work (events
    // for the page among it) keeps its order.
    auto* job = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer data) -> gboolean {
            // An exception must not unwind through GLib's C frames.
            try {
                (*static_cast<std::function<void()>*>(data))();
            } catch (std::exception const& error) {
                std::fprintf(stderr, "marl: work on the main thread failed: %s\n", error.what());
            } catch (...) {
                std::fprintf(stderr, "marl: work on the main thread failed\n");
            }
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}
