// The program itself in its headless mode, as tools outside the project start it.

#include <httplib.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Child {
    pid_t pid { -1 };
    FILE* out { nullptr };
    FILE* err { nullptr };

    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out)
            fclose(out);
        if (err)
            fclose(err);
    }

    std::string line()
    {
        char buffer[512];
        return std::fgets(buffer, sizeof buffer, out) ? std::string(buffer) : std::string();
    }

    // The exit code, or -1 if the program is still running after `limit` (a safeguard, not a
    // measurement).
    int wait(std::chrono::seconds limit)
    {
        for (auto waited = std::chrono::milliseconds(0); waited < limit;
             waited += std::chrono::milliseconds(20)) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
};

Child start_serve(char const* extra = nullptr)
{
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        execl(MARL_BINARY, MARL_BINARY, "--serve", extra, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    child.out = fdopen(out[0], "r");
    child.err = fdopen(err[0], "r");
    return child;
}

class Serve : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto pattern = (std::filesystem::temp_directory_path() / "marl-serve-XXXXXX").string();
        m_folder = mkdtemp(pattern.data());
        setenv("MARL_SIM_DIR", (m_folder / "sim").c_str(), 1);
        setenv("HOME", m_folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_folder / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_folder / "data").c_str(), 1);
        // Each case's program holds a single-instance guard of its own, so cases run side by side.
        std::filesystem::create_directory(m_folder / "runtime");
        std::filesystem::permissions(m_folder / "runtime", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (m_folder / "runtime").c_str(), 1);
        setenv("PATH", (std::string(MARL_SIM_BIN) + ":/usr/bin:/bin").c_str(), 1);
        unsetenv("MARL_SERVE_TOKEN");
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path m_folder;
};

TEST_F(Serve, PrintsWhereItServesAndStopsOnSigterm)
{
    auto child = start_serve();
    std::smatch match;
    auto first = child.line();
    ASSERT_TRUE(std::regex_match(
        first, match, std::regex(R"(Marl is serving on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})\n)")))
        << first;
    auto port = std::stoi(match[1]);
    std::string token = match[2];

    // A call still running when the signal comes does not hold the program up.
    std::filesystem::create_directories(m_folder / "sim");
    std::ofstream(m_folder / "sim" / "control.json") << R"({"choco":{"list":{"delay":60}}})";
    std::thread pending([port, token] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(90, 0);
        client.Post("/__marl/invoke/list_installed", { { "X-Marl-Token", token } },
            R"({"sources":["choco"]})", "application/json");
    });
    httplib::Client client("127.0.0.1", port);
    auto state = client.Get("/__marl/state", { { "X-Marl-Token", token } });
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    kill(child.pid, SIGTERM);
    EXPECT_EQ(child.wait(std::chrono::seconds(30)), 0);
    pending.join();
}

TEST_F(Serve, SigtermEndsTheRunWhileABlockingJobRuns)
{
    // A catalog server that takes the connection and never answers: the download holds a thread
    // of the blocking pool for as long as the client's time limit.
    int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent, 8), 0);
    socklen_t length = sizeof address;
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    setenv("MARL_CATALOG_BASE", ("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str(), 1);

    auto child = start_serve();
    unsetenv("MARL_CATALOG_BASE");
    std::smatch match;
    auto first = child.line();
    ASSERT_TRUE(std::regex_search(first, match, std::regex(R"(127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))")))
        << first;
    auto port = std::stoi(match[1]);
    std::string token = match[2];
    std::thread pending([port, token] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(90, 0);
        client.Post("/__marl/invoke/update_curated_catalog", { { "X-Marl-Token", token } },
            R"({"apply":false})", "application/json");
    });
    // The download has reached the silent server.
    pollfd waiting { silent, POLLIN, 0 };
    ASSERT_EQ(poll(&waiting, 1, 30000), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    kill(child.pid, SIGTERM);
    // Less than the download's own time limit (15 s), which a run that waited for it would take;
    // the rest is room for a busy machine.
    EXPECT_EQ(child.wait(std::chrono::seconds(12)), 0);
    pending.join();
    close(silent);
}

TEST_F(Serve, IgnoresAnUnknownArgumentAndSaysSo)
{
    auto child = start_serve("--bogus");
    EXPECT_TRUE(child.line().starts_with("Marl is serving on http://127.0.0.1:"));
    char buffer[256] = {};
    ASSERT_NE(std::fgets(buffer, sizeof buffer, child.err), nullptr);
    EXPECT_STREQ(buffer, "marl: ignoring the unknown argument --bogus\n");
    kill(child.pid, SIGTERM);
    EXPECT_EQ(child.wait(std::chrono::seconds(30)), 0);
}

TEST_F(Serve, RefusesAShortToken)
{
    setenv("MARL_SERVE_TOKEN", "too-short", 1);
    auto child = start_serve();
    EXPECT_EQ(child.wait(std::chrono::seconds(30)), 101);
    char buffer[256] = {};
    ASSERT_NE(std::fgets(buffer, sizeof buffer, child.err), nullptr);
    EXPECT_STREQ(buffer, "MARL_SERVE_TOKEN must be at least 32 characters long\n");
    EXPECT_EQ(child.line(), "") << "nothing is served";
}

TEST_F(Serve, UsesTheGivenToken)
{
    setenv("MARL_SERVE_TOKEN", "abcdefghijklmnopqrstuvwxyz0123456789", 1);
    auto child = start_serve();
    auto first = child.line();
    EXPECT_TRUE(first.ends_with("/?token=abcdefghijklmnopqrstuvwxyz0123456789\n")) << first;
    kill(child.pid, SIGINT);
    EXPECT_EQ(child.wait(std::chrono::seconds(30)), 0);
}

// A write killed midway leaves its temporary file; the next start removes the stale ones from
// every folder the program writes, and nothing else.
TEST_F(Serve, StartsByRemovingStaleTemporaryFiles)
{
    auto stale = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::vector<std::filesystem::path> removed, kept;
    for (auto folder : { "config/marl", "config/marl/secrets", "data/marl", "data/marl/icons" }) {
        std::filesystem::create_directories(m_folder / folder);
        for (auto [name, old] : { std::pair { ".marl-Ab12Zq", true }, std::pair { ".marl-Cd34Yx", false },
                 std::pair { "own-notes", true } }) {
            auto file = m_folder / folder / name;
            std::ofstream(file) << "old key";
            if (old)
                std::filesystem::last_write_time(file, stale);
            (std::string_view(name) == ".marl-Ab12Zq" ? removed : kept).push_back(file);
        }
    }

    auto child = start_serve();
    EXPECT_TRUE(child.line().starts_with("Marl is serving on http://127.0.0.1:"));
    for (auto const& file : removed)
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    for (auto const& file : kept)
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    kill(child.pid, SIGTERM);
    EXPECT_EQ(child.wait(std::chrono::seconds(30)), 0);
}

}
