// The program itself in its headless mode, as tools outside the project start it.

#include <platform/Files.h>
#include <platform/KnownFolders.h>
#include <platform/SecretStore.h>
#include <support/ChildProgram.h>
#include <support/ScopedVariable.h>
#include <support/SimulatedManagers.h>
#include <support/TempFolder.h>
#include <support/UserFolders.h>
#include <support/WaitUntil.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using marl::testing::ChildProgram;
using marl::testing::set_variable;
using marl::testing::StopRequest;
using marl::testing::wait_until;

std::filesystem::path program()
{
    auto suite = marl::platform::program_path();
    if (suite.is_error()) {
        ADD_FAILURE() << "the suite's own path is unknown: " << suite.error().message;
        return {};
    }
    return suite->parent_path() / MARL_BINARY_FROM_SUITE;
}

// The text of `file`, empty while it does not exist.
std::string read_text(std::filesystem::path const& file)
{
    auto text = marl::platform::read_file(file, 1 << 20);
    return text.is_error() ? std::string() : std::move(text.value());
}

ChildProgram start_serve(std::vector<std::string> extra = {})
{
    extra.insert(extra.begin(), "--serve");
    return ChildProgram(program(), extra);
}

class Serve : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_variable("MARL_SIM_DIR", (m_folder / "sim").string());
        marl::testing::use_user_folders(m_folder.path());
        // Each case's program holds a single-instance guard of its own on Linux, so cases run side
        // by side there; Windows keeps one per user, and the build runs the cases one at a time.
        std::filesystem::create_directory(m_folder / "runtime");
        std::filesystem::permissions(m_folder / "runtime", std::filesystem::perms::owner_all);
        set_variable("XDG_RUNTIME_DIR", (m_folder / "runtime").string());
        set_variable("PATH", marl::testing::simulated_managers_path());
        set_variable("MARL_SERVE_TOKEN", std::nullopt);
    }

    marl::testing::TempFolder m_folder { "marl-serve" };
};

TEST_F(Serve, PrintsWhereItServesAndStopsOnSigterm)
{
    auto child = start_serve();
    std::smatch match;
    auto first = child.output_line();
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
    // The call has reached its manager, which now waits out its delay.
    ASSERT_TRUE(wait_until([&] {
        return read_text(m_folder / "sim" / "calls.log").find(R"(["choco", "list")") != std::string::npos;
    })) << read_text(m_folder / "sim" / "calls.log");

    child.stop(StopRequest::Terminate);
    EXPECT_EQ(child.wait(std::chrono::seconds(30)), 0);
    pending.join();
}

TEST_F(Serve, SigtermEndsTheRunWhileABlockingJobRuns)
{
    // A catalog server that takes the connection and never answers: the download holds a thread
    // of the blocking pool for as long as the client's time limit.
    asio::io_context io;
    asio::ip::tcp::acceptor silent(io, { asio::ip::address_v4::loopback(), 0 });
    set_variable("MARL_CATALOG_BASE", "http://127.0.0.1:" + std::to_string(silent.local_endpoint().port()));

    auto child = start_serve();
    set_variable("MARL_CATALOG_BASE", std::nullopt);
    std::smatch match;
    auto first = child.output_line();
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
    asio::ip::tcp::socket download(io);
    bool reached = false;
    silent.async_accept(download, [&reached](std::error_code error) { reached = !error; });
    io.run_for(std::chrono::seconds(30));
    ASSERT_TRUE(reached);

    child.stop(StopRequest::Terminate);
    // Less than the download's own time limit (15 s), which a run that waited for it would take;
    // the rest is room for a busy machine.
    EXPECT_EQ(child.wait(std::chrono::seconds(12)), 0);
    pending.join();
}

TEST_F(Serve, DeliversEveryLineOfABurstOfOutputAndTheOperationsEnd)
{
    // A manager printing 16 MiB in lines of 100 bytes, each numbered.
    constexpr int LINES = 16 * 1024 * 1024 / 100;
    std::string printed;
    for (int i = 0; i < LINES; ++i) {
        auto number = std::to_string(i);
        printed += number + std::string(99 - number.size(), '.') + "\\n";
    }
    std::filesystem::create_directories(m_folder / "sim");
    std::ofstream(m_folder / "sim" / "control.json")
        << R"({"winget":{"install":{"stdout":")" << printed << R"("}}})";

    auto child = start_serve();
    std::smatch match;
    auto first = child.output_line();
    ASSERT_TRUE(std::regex_search(first, match, std::regex(R"(127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))")))
        << first;
    auto port = std::stoi(match[1]);
    std::string token = match[2];

    // The reader takes the stream as fast as it can.
    std::atomic<bool> opened { false };
    std::atomic<int> received { 0 };
    std::atomic<int> out_of_order { 0 };
    std::thread reader([&] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(120, 0);
        std::string pending;
        client.Get(
            "/__marl/events", { { "X-Marl-Token", token } },
            [&](httplib::Response const&) {
                opened = true;
                return true;
            },
            [&](char const* data, std::size_t length) {
                pending.append(data, length);
                std::size_t at = 0;
                for (std::size_t end; (end = pending.find("\n\n", at)) != std::string::npos; at = end + 2) {
                    auto block = std::string_view(pending).substr(at, end - at);
                    auto line = block.find(R"("line":")");
                    if (!block.starts_with("event: op-log\n") || block.find(R"("opId":"burst")") == block.npos
                        || line == block.npos)
                        continue;
                    if (std::atoi(block.data() + line + 8) != received)
                        ++out_of_order;
                    ++received;
                }
                pending.erase(0, at);
                return received < LINES;
            });
    });
    ASSERT_TRUE(wait_until([&] { return opened.load(); }));

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120, 0);
    auto ended = client.Post("/__marl/invoke/install", { { "X-Marl-Token", token } },
        R"({"source":"winget","id":"7zip.7zip","opId":"burst"})", "application/json");
    reader.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, 200);
    EXPECT_EQ(ended->body, "0");
    EXPECT_EQ(received, LINES);
    EXPECT_EQ(out_of_order, 0);

    child.stop(StopRequest::Terminate);
    EXPECT_EQ(child.wait(std::chrono::seconds(30)), 0);
}

// Arguments reach the program as the system keeps them (UTF-16 on Windows, whatever its code page)
// and are written back as UTF-8.
TEST_F(Serve, IgnoresAnUnknownArgumentAndSaysSo)
{
    auto child = start_serve({ "--bogus", "--ещё-ü" });
    EXPECT_TRUE(child.output_line().starts_with("Marl is serving on http://127.0.0.1:"));
    EXPECT_EQ(child.error_line(), "marl: ignoring the unknown argument --bogus\n");
    EXPECT_EQ(child.error_line(), "marl: ignoring the unknown argument --ещё-ü\n");
    child.stop(StopRequest::Terminate);
    EXPECT_EQ(child.wait(std::chrono::seconds(30)), 0);
}

TEST_F(Serve, RefusesAShortToken)
{
    set_variable("MARL_SERVE_TOKEN", "too-short");
    auto child = start_serve();
    EXPECT_EQ(child.wait(std::chrono::seconds(30)), 101);
    EXPECT_EQ(child.error_line(), "MARL_SERVE_TOKEN must be at least 32 characters long\n");
    EXPECT_EQ(child.output_line(), "") << "nothing is served";
}

TEST_F(Serve, UsesTheGivenToken)
{
    set_variable("MARL_SERVE_TOKEN", "abcdefghijklmnopqrstuvwxyz0123456789");
    auto child = start_serve();
    auto first = child.output_line();
    EXPECT_TRUE(first.ends_with("/?token=abcdefghijklmnopqrstuvwxyz0123456789\n")) << first;
    child.stop(StopRequest::Interrupt);
    EXPECT_EQ(child.wait(std::chrono::seconds(30)), 0);
}

// A write killed midway leaves its temporary file; the next start removes the stale ones from
// every folder the program writes, and nothing else.
TEST_F(Serve, StartsByRemovingStaleTemporaryFiles)
{
    auto stale = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::vector<std::filesystem::path> folders { m_folder / "config/marl", m_folder / "data/marl",
        m_folder / "data/marl/icons" };
    // Where the system keeps the secrets in files (Linux without a Secret Service).
    if (auto secrets = marl::platform::secret_files_folder(); !secrets.is_error())
        folders.push_back(secrets.value());
    std::vector<std::filesystem::path> removed, kept;
    for (auto const& folder : folders) {
        std::filesystem::create_directories(folder);
        for (auto [name, old] : { std::pair { ".marl-Ab12Zq", true }, std::pair { ".marl-Cd34Yx", false },
                 std::pair { "own-notes", true } }) {
            auto file = folder / name;
            std::ofstream(file) << "old key";
            if (old)
                std::filesystem::last_write_time(file, stale);
            (std::string_view(name) == ".marl-Ab12Zq" ? removed : kept).push_back(file);
        }
    }

    auto child = start_serve();
    EXPECT_TRUE(child.output_line().starts_with("Marl is serving on http://127.0.0.1:"));
    for (auto const& file : removed)
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    for (auto const& file : kept)
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    child.stop(StopRequest::Terminate);
    EXPECT_EQ(child.wait(std::chrono::seconds(30)), 0);
}

}
