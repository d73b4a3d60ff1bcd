/*
 * Checks that a serve token is still made when getrandom fails. A seccomp filter cannot be taken
 * off again, so it is set in a forked child, which sends its token back through a pipe. The parent
 * waits with a limit, then judges the exit status and the token's text.
 */
#include <shell/loopback/LoopbackServer.h>
#include <support/WaitUntil.h>

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <regex>
#include <string>

namespace {

TEST(ServeToken, IsMadeEvenWhenTheSystemCallForRandomBytesFails)
{
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Every getrandom fails in this process from here on.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program { static_cast<unsigned short>(std::size(filter)), filter };
        // An unprivileged process may install a filter only after giving up new privileges. Exit
        // code 2 marks a failed setup, so the parent can tell it from a token that was not made.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
            || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(2);
        auto token = marl::shell::random_token();
        [[maybe_unused]] auto written = write(pipe_ends[1], token.data(), token.size());
        _exit(0);
    }
    close(pipe_ends[1]);
    // It must end: with a token from another source of randomness, or by stopping the program.
    int status = 0;
    bool ended = marl::testing::wait_until([&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        // A child that hangs is killed and then reaped with a blocking wait, so it does not
        // outlive the test.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ended) << "the token never came";
    ASSERT_NE(WIFEXITED(status) ? WEXITSTATUS(status) : 0, 2) << "the filter could not be set";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        char token[128] = {};
        auto length = read(pipe_ends[0], token, sizeof token);
        // A failed read gives -1, which counts as 0 here: the string is empty and the match fails.
        EXPECT_TRUE(
            std::regex_match(std::string(token, static_cast<std::size_t>(std::max<ssize_t>(length, 0))),
                std::regex("[0-9a-f]{64}")))
            << token;
    }
    close(pipe_ends[0]);
}

}
