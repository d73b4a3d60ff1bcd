/*
 * Backs UiLoop with a GLib main loop on the default main context, the same one that run_pending()
 * empties without waiting.
 */
#include <shell/UiLoop.h>

#include <glib.h>

namespace marl::shell::testing {

struct UiLoop::State {
    GMainLoop* loop { g_main_loop_new(nullptr, FALSE) };
};

UiLoop::UiLoop()
    : m_state(new State)
{
}

UiLoop::~UiLoop()
{
    g_main_loop_unref(m_state->loop);
    delete m_state;
}

void UiLoop::run()
{
    g_main_loop_run(m_state->loop);
}

void UiLoop::quit()
{
    g_main_loop_quit(m_state->loop);
}

void UiLoop::run_pending()
{
    while (g_main_context_iteration(nullptr, FALSE)) { }
}

}
