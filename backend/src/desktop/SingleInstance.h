#pragma once

#include <core/Error.h>
#include <desktop/Handover.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace marl::desktop {

// Where the instances of one user meet. On Linux a folder private to the user that holds the
// guard's lock and socket: "marl" in the user's runtime folder, else "marl-{uid}" in the temporary
// folder, created when missing. On Windows a name of the user's and session's own
// ("marl-{SID}-{session}") of which the guard's mutex and pipe are made (see
// SingleInstanceWindows.h). Fails with the system's error text.
ErrorOr<std::filesystem::path> single_instance_place();

// Whether this process runs with administrator rights: an elevated token on Windows; never on
// Linux, where root's guard lies in a place of its own.
bool runs_elevated();

// The single-instance guard. The first instance holds it for its whole life and listens for later
// launches; a later launch finds it taken, hands its working directory and arguments over and
// ends. On Windows an elevated launch (its handover says so) that meets an instance without those
// rights hands over too, then waits for that instance to make way (which it does when no
// operation runs) and becomes the running instance; should it not make way in time, the launch
// fails, saying so.
class SingleInstance {
public:
    enum class Role {
        // This process is the running instance.
        Primary,
        // Another instance runs and has taken this launch's handover; this process ends.
        HandedOver,
        // Another instance holds the guard but does not listen yet, or another user holds the
        // guard's name: go on without a guard.
        Unguarded,
    };

    static ErrorOr<std::unique_ptr<SingleInstance>> acquire(
        std::filesystem::path place, Handover const& handover);
    ~SingleInstance();

    SingleInstance(SingleInstance const&) = delete;
    SingleInstance& operator=(SingleInstance const&) = delete;

    Role role() const { return m_role; }

    // Primary only: serves later launches on a thread of its own, one at a time. Each caller is
    // checked to run as this user (on Windows the pipe also admits nobody else, and no remote
    // caller) and its message read with a size cap and a time limit; only then is `on_handover`
    // called, on that thread.
    void serve(std::function<void(Handover)> on_handover);

    // Gives the guard up (before the program starts itself again): stops serving and lets the
    // next launch take the guard.
    void release();

    struct State;

private:
    SingleInstance(Role role, std::unique_ptr<State> state);
    void serve_loop(std::function<void(Handover)> on_handover);

    Role m_role;
    std::unique_ptr<State> m_state;
};

}
