#include <shell/UiThread.h>

#include <glib.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace marl::shell {

// Guarded: a job's source is known here from the moment it is added until it has run, so that
// close() can take every one still queued off the loop.
struct UiThread::State {
    std::thread::id thread;
    std::mutex mutex;
    std::set<guint> queued;
    bool closed { false };
};

namespace {

struct Job {
    std::shared_ptr<UiThread::State> state;
    std::function<void()> work;
    guint source { 0 };
};

gboolean run_job(gpointer data)
{
    auto& job = *static_cast<Job*>(data);
    {
        std::lock_guard lock(job.state->mutex);
        job.state->queued.erase(job.source);
    }
    // An exception must not unwind through GLib's C frames.
    try {
        job.work();
    } catch (std::exception const& error) {
        std::fprintf(stderr, "marl: work on the main thread failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "marl: work on the main thread failed\n");
    }
    return G_SOURCE_REMOVE;
}

}

UiThread::UiThread(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

ErrorOr<UiThread> UiThread::create()
{
    auto state = std::make_shared<State>();
    state->thread = std::this_thread::get_id();
    return UiThread(std::move(state));
}

bool UiThread::is_current() const
{
    return std::this_thread::get_id() == m_state->thread;
}

bool UiThread::post(std::function<void()> work) const
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->closed)
        return false;
    auto* job = new Job { m_state, std::move(work) };
    // Idle sources of one priority run in the order they were added, so posted work (events for
    // the page among it) keeps its order. The job cannot run before its source is noted: running,
    // it waits for this lock.
    job->source = g_idle_add_full(
        G_PRIORITY_HIGH_IDLE, run_job, job, [](gpointer data) { delete static_cast<Job*>(data); });
    m_state->queued.insert(job->source);
    return true;
}

void UiThread::close() const
{
    std::set<guint> queued;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        queued = std::exchange(m_state->queued, {});
    }
    for (auto source : queued)
        g_source_remove(source);
}

}
