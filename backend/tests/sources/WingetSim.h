#pragma once

// A simulated machine for the winget and Store source tests: the simulated managers first on
// PATH, a fresh state folder, and the command lines the stand-ins received.

#include "SourceTestSupport.h"

#include <json/Value.h>
#include <sources/WingetSource.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace marl::test {

class WingetSim {
public:
    WingetSim()
        : m_path("PATH", testing::simulated_managers_path())
        , m_sim_dir("MARL_SIM_DIR", m_dir.path().string())
        , m_registry("MARL_REGISTRY", (m_dir.path() / "registry.reg").string())
    {
        // The module probe's answer lives for the process; every test starts from "unknown".
        sources::reset_winget_module_state();
    }
    ~WingetSim() { sources::reset_winget_module_state(); }

    WingetSim(WingetSim const&) = delete;
    WingetSim& operator=(WingetSim const&) = delete;

    std::filesystem::path const& dir() const { return m_dir.path(); }

    // One of the sim's files: "state.json", "catalog.json", "control.json", "registry.reg" (whose
    // keys the program's own registry then holds too).
    void write(std::string_view name, std::string_view contents)
    {
        write_file(m_dir.path() / name, contents);
        if (name == "registry.reg")
            m_machine_registry.add(contents);
    }

    // Every command line the stand-ins received, program first, in order.
    std::vector<std::vector<std::string>> calls() const
    {
        std::vector<std::vector<std::string>> calls;
        auto const log = read_file(m_dir.path() / "calls.log");
        std::size_t start = 0;
        while (start < log.size()) {
            auto end = log.find('\n', start);
            if (end == std::string::npos)
                end = log.size();
            auto parsed = json::parse_value(std::string_view(log).substr(start, end - start));
            start = end + 1;
            if (parsed.is_error() || !parsed.value().is_array()) {
                ADD_FAILURE() << "unreadable calls.log line";
                continue;
            }
            auto& call = calls.emplace_back();
            for (auto const& argument : *parsed.value().if_array())
                call.push_back(argument.if_string() ? *argument.if_string() : std::string());
        }
        return calls;
    }

    // The calls of one program only.
    std::vector<std::vector<std::string>> calls_of(std::string_view program) const
    {
        std::vector<std::vector<std::string>> found;
        for (auto& call : calls()) {
            if (!call.empty() && call.front() == program)
                found.push_back(std::move(call));
        }
        return found;
    }

private:
    TempDir m_dir;
    ScopedEnv m_path;
    ScopedEnv m_sim_dir;
    ScopedEnv m_registry;
    MachineRegistry m_machine_registry;
};

// The full powershell command line that runs `script`.
inline std::vector<std::string> powershell_call(std::string_view script)
{
    std::vector<std::string> call { "powershell", "-NoProfile", "-NonInteractive", "-ExecutionPolicy",
        "RemoteSigned", "-Command" };
    call.push_back("$ProgressPreference='SilentlyContinue'; [Console]::OutputEncoding=[Text.Encoding]::UTF8; "
        + std::string(script));
    return call;
}

}
