/*
 * Runs a program under test as a forked child and reads its output through two pipes. The
 * constructor leaves the read ends and the process id in the state; the line readers, stop and
 * wait work from there. A positive id means the child has not been reaped yet, and the destructor
 * kills it only in that case.
 */
#include <support/ChildProgram.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace marl::testing {

namespace {

std::string read_line(FILE* stream)
{
    if (!stream)
        return {};
    char* buffer = nullptr;
    std::size_t capacity = 0;
    // getline allocates the buffer, which needs freeing even when it returns -1 at the end of the
    // stream.
    auto length = getline(&buffer, &capacity, stream);
    std::string line = length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
    std::free(buffer);
    return line;
}

}

struct ChildProgram::State {
    pid_t pid { -1 };
    FILE* out { nullptr };
    FILE* err { nullptr };
};

ChildProgram::ChildProgram(std::filesystem::path const& program, std::vector<std::string> const& arguments)
    : m_state(std::make_unique<State>())
{
    // Everything the child needs is made before the fork: after it, only exec may follow.
    std::vector<std::string> words { program.string() };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for " << program << ": " << std::strerror(errno);
        return;
    }
    int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    auto pid = fork();
    if (pid == 0) {
        // dup2 leaves close-on-exec off on the copies, so of these descriptors the program keeps
        // just 0, 1 and 2.
        dup2(nothing, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Kept because the calls below may overwrite errno.
    auto fork_error = errno;
    close(nothing);
    // While the parent held a write end, its reads would never reach the end of the stream.
    close(out[1]);
    close(err[1]);
    m_state->out = fdopen(out[0], "r");
    m_state->err = fdopen(err[0], "r");
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(fork_error);
        return;
    }
    m_state->pid = pid;
}

ChildProgram::~ChildProgram()
{
    if (m_state->pid > 0) {
        kill(m_state->pid, SIGKILL);
        waitpid(m_state->pid, nullptr, 0);
    }
    if (m_state->out)
        fclose(m_state->out);
    if (m_state->err)
        fclose(m_state->err);
}

std::string ChildProgram::output_line()
{
    return read_line(m_state->out);
}

std::string ChildProgram::error_line()
{
    return read_line(m_state->err);
}

void ChildProgram::stop(StopRequest request)
{
    if (m_state->pid > 0)
        kill(m_state->pid, request == StopRequest::Terminate ? SIGTERM : SIGINT);
}

int ChildProgram::wait(std::chrono::seconds limit)
{
    if (m_state->pid <= 0)
        return -1;
    for (auto waited = std::chrono::milliseconds(0); waited < limit;
         waited += std::chrono::milliseconds(20)) {
        int status = 0;
        if (waitpid(m_state->pid, &status, WNOHANG) == m_state->pid) {
            // Once reaped, the id may go to another process, so stop and the destructor must not
            // signal it.
            m_state->pid = -1;
            // SIGKILL, number 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

}
