#pragma once

// Helpers of the source tests: temporary folders, environment overrides, a stand-in program,
// fixtures, and readable failure output for packages.

#include <records/Package.h>
#include <runner/Runner.h>
#include <support/RunTask.h>
#include <support/ScopedVariable.h>
#include <support/SimulatedManagers.h>
#include <support/TempFolder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marl::platform {
struct RegFileKey;
}

namespace marl::test {

inline std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline void write_file(std::filesystem::path const& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using TempDir = testing::TempFolder;
using ScopedEnv = testing::ScopedVariable;

// Puts the stand-in program `name` into `folder`: a script on Linux, on Windows a copy of a small
// program built beside the suite (a Windows program cannot start a Unix one under Wine). Started,
// it records its arguments (each ended by a NUL) in "args" and touches "ran" in `folder`, prints
// the bytes of "output" and exits with the code in "exit-code" (0 without one).
void install_fake_tool(std::filesystem::path const& folder, std::string const& name);

// A stand-in program alone on PATH: it records the arguments it was started with, prints a
// prepared output and exits with a prepared code.
class FakeTool {
public:
    explicit FakeTool(std::string const& name)
        : m_path_env("PATH", m_dir.path().string())
    {
        install_fake_tool(m_dir.path(), name);
    }

    void set_output(std::string_view bytes) { write_file(m_dir.path() / "output", bytes); }
    void set_exit_code(int code) { write_file(m_dir.path() / "exit-code", std::to_string(code)); }

    bool ran() const { return std::filesystem::exists(m_dir.path() / "ran"); }

    // The arguments of the last start, each as the child received it.
    std::vector<std::string> args() const
    {
        std::vector<std::string> args;
        auto const bytes = read_file(m_dir.path() / "args");
        std::size_t start = 0;
        for (auto end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start)) {
            args.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        return args;
    }

private:
    TempDir m_dir { "marl-sources" };
    ScopedEnv m_path_env;
};

// The keys of a simulated registry file (registry.reg) in the registry the program itself reads,
// for the life of the object: on Linux that is the file MARL_REGISTRY names, the simulator's own,
// and nothing more is done; on Windows the keys are written into the machine's registry, beside
// what other cases keep there, and the keys made for them removed again at the end.
class MachineRegistry {
public:
    MachineRegistry() = default;
    ~MachineRegistry();
    MachineRegistry(MachineRegistry const&) = delete;
    MachineRegistry& operator=(MachineRegistry const&) = delete;

    void add(std::string_view reg_file);

private:
    struct Made {
        bool per_user;
        std::u16string path;
    };
    void write_key(bool per_user, std::u16string const& path, platform::RegFileKey const& key);

    // The keys made, the parents first.
    std::vector<Made> m_made;
};

// A PATH on which no program at all is found.
class EmptyPath {
public:
    EmptyPath()
        : m_path_env("PATH", m_dir.path().string())
    {
    }

private:
    TempDir m_dir { "marl-sources" };
    ScopedEnv m_path_env;
};

// A fresh simulated machine: the simulated managers first on PATH and a state folder of its own.
class SimMachine {
public:
    SimMachine()
        : m_sim_dir("MARL_SIM_DIR", m_dir.path().string())
        , m_registry("MARL_REGISTRY", (m_dir.path() / "registry.reg").string())
        , m_path("PATH", testing::simulated_managers_path())
    {
    }

    std::filesystem::path const& dir() const { return m_dir.path(); }

    // catalog.json, state.json or control.json.
    void write(std::string_view name, std::string_view json) { write_file(m_dir.path() / name, json); }

    // Every command line the stand-ins received, one JSON array per line.
    std::string calls() const { return read_file(m_dir.path() / "calls.log"); }

private:
    TempDir m_dir { "marl-sources" };
    ScopedEnv m_sim_dir;
    ScopedEnv m_registry;
    ScopedEnv m_path;
};

// Runs an operation's command line to its end, as the operation commands would, and answers
// what it printed and its exit code.
inline runner::CapturedOutput run_command(ErrorOr<runner::CommandLine> command)
{
    if (command.is_error()) {
        ADD_FAILURE() << command.error().message;
        return {};
    }
    auto output = run_task(runner::wait_with_timeout(command->program, command->args));
    if (output.is_error()) {
        ADD_FAILURE() << output.error().message;
        return {};
    }
    return output.release_value();
}

inline std::string fixture(std::string_view name)
{
    return read_file(std::filesystem::path(MARL_TEST_FIXTURES) / name);
}

}

namespace marl::records {

inline void PrintTo(Package const& package, std::ostream* out)
{
    auto text = [](std::optional<std::string> const& value) { return value ? '"' + *value + '"' : "none"; };
    *out << "{id \"" << package.id << "\", name \"" << package.name << "\", source "
         << source_name(package.source) << ", version " << text(package.version) << ", available "
         << text(package.available_version) << ", publisher " << text(package.publisher) << ", homepage "
         << text(package.homepage) << ", description " << text(package.description) << ", installed "
         << package.installed << "}";
}

inline void PrintTo(ManagerStatus const& status, std::ostream* out)
{
    *out << "{source " << source_name(status.source) << ", available " << status.available << ", needsSetup "
         << status.needs_setup << ", detail " << (status.detail ? *status.detail : "none") << "}";
}

}
