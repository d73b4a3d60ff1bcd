/*
 * Starts a child through posix_spawnp. spawn_process copies the filtered environment, refuses any
 * text holding a NUL, lets prepare describe the child's descriptors, signals and group in a
 * SpawnSetup, and then builds the null-ended argument and environment arrays. Those arrays only
 * point into the options and the local environment copy, so both must stay unchanged until
 * posix_spawnp returns. The posix_spawn functions return their error number instead of setting
 * errno, which is why it is handed on directly.
 */
#include <runner/SpawnLinux.h>

#include <platform/OsError.h>
#include <runner/ChildEnvironment.h>
#include <runner/NulCheck.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>

extern char** environ;

namespace marl::runner::detail {

namespace {

// Frees the spawn attributes and file actions however spawn_process leaves.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    // Each flag is set only after its init call has succeeded, so that the destructor never
    // destroys an uninitialised object.
    bool has_actions { false };
    bool has_attributes { false };

    SpawnSetup() = default;
    // A copy would destroy the same actions and attributes a second time.
    SpawnSetup(SpawnSetup const&) = delete;
    SpawnSetup& operator=(SpawnSetup const&) = delete;
    ~SpawnSetup()
    {
        if (has_actions)
            posix_spawn_file_actions_destroy(&actions);
        if (has_attributes)
            posix_spawnattr_destroy(&attributes);
    }
};

int connect(posix_spawn_file_actions_t& actions, int fd, int target)
{
    if (fd < 0)
        return posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
    return posix_spawn_file_actions_adddup2(&actions, fd, target);
}

int prepare(SpawnSetup& setup, SpawnOptions const& options)
{
    if (int error = posix_spawn_file_actions_init(&setup.actions))
        return error;
    setup.has_actions = true;
    if (int error = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0))
        return error;
    if (int error = connect(setup.actions, options.stdout_fd, 1))
        return error;
    if (int error = connect(setup.actions, options.stderr_fd, 2))
        return error;

    if (int error = posix_spawnattr_init(&setup.attributes))
        return error;
    setup.has_attributes = true;
    // The default signal actions and an empty mask undo whatever this process ignores or blocks on
    // its worker threads.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    flags |= options.group == ProcessGroup::Session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    if (int error = posix_spawnattr_setflags(&setup.attributes, flags))
        return error;
    // Group 0 makes the child the leader of a new group whose id is its own pid; for a Session the
    // flag is not set and this value goes unused.
    if (int error = posix_spawnattr_setpgroup(&setup.attributes, 0))
        return error;
    if (int error = posix_spawnattr_setsigmask(&setup.attributes, &none))
        return error;
    return posix_spawnattr_setsigdefault(&setup.attributes, &all);
}

}

std::vector<std::string> child_environment()
{
    std::vector<std::string> entries;
    // `environ` itself can be null, after clearenv() for instance; the child then gets an empty
    // environment.
    for (char** entry = environ; entry && *entry; ++entry) {
        if (!is_withheld_variable(*entry))
            entries.emplace_back(*entry);
    }
    return entries;
}

ErrorOr<pid_t> spawn_process(SpawnOptions const& options)
{
    auto failure = [](int error_number) {
        return Error::from_string(platform::os_error_text(error_number), ErrorKind::Io);
    };

    auto environment = child_environment();
    TRY(refuse_nul(options.program, options.args, environment));

    SpawnSetup setup;
    if (int error = prepare(setup, options))
        return failure(error);

    // The program as given becomes argv[0] and a null ends the list, hence the 2 extra: two
    // arguments make four entries.
    std::vector<char*> argv;
    argv.reserve(options.args.size() + 2);
    argv.push_back(const_cast<char*>(options.program.c_str()));
    for (auto const& arg : options.args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    if (int error = posix_spawnp(
            &pid, options.program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data()))
        return failure(error);
    return pid;
}

}
