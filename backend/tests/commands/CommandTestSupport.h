#pragma once

#include <commands/Dispatcher.h>
#include <json/Value.h>
#include <runtime/Runtime.h>
#include <shell/loopback/HeadlessShell.h>

#include <platform/Environment.h>
#include <support/ScopedVariable.h>
#include <support/SimulatedManagers.h>
#include <support/TempFolder.h>
#include <support/UserFolders.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace marl::test {

using marl::testing::TempFolder;

inline void write_file(std::filesystem::path const& path, std::string_view content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The real dispatcher on a real run time, with the headless shell as the application, the
// simulated package managers first on PATH and fresh state and home folders.
class CommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto root = m_folder.path();
        marl::testing::set_variable("MARL_SIM_DIR", (root / "sim").string());
        marl::testing::set_variable("HOME", (root / "home").string());
        marl::testing::use_user_folders(root);
        marl::testing::set_variable("MARL_REGISTRY", (root / "sim" / "registry.reg").string());
        for (auto variable : { "SCOOP", "USERPROFILE", "MARL_SCOOP_INSTALLER", "MARL_CHOCO_INSTALLER" })
            marl::testing::set_variable(variable, std::nullopt);
        marl::testing::set_variable("PATH", marl::testing::simulated_managers_path());
        std::filesystem::create_directories(root / "sim");
    }

    std::filesystem::path const& folder() const { return m_folder.path(); }

    // PATH without one of the simulated tools, so it cannot be started.
    void hide_tool(std::string_view tool)
    {
        auto path = marl::testing::simulated_managers_path_without(folder() / "bin", tool);
        marl::testing::set_variable("PATH", path);
    }

    commands::Answer call(std::string name, commands::Payload payload)
    {
        std::promise<commands::Answer> answered;
        auto answer = answered.get_future();
        commands::Call call { std::move(name), std::move(payload), m_app,
            commands::Resolver([&answered](commands::Answer a) { answered.set_value(std::move(a)); }) };
        if (!commands::dispatch_command(m_runtime, call)) {
            call.resolver.reject({});
            return { false, "Command " + call.name + " not found" };
        }
        if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            return { false, "test: no answer within 60 s" };
        return answer.get();
    }

    // Calls with the arguments given as JSON text (an object).
    commands::Answer call(std::string name, std::string_view arguments = "{}")
    {
        auto parsed = json::parse_value(arguments);
        EXPECT_FALSE(parsed.is_error()) << arguments;
        return call(std::move(name), commands::Payload { parsed.release_value() });
    }

    runtime::Runtime m_runtime { 4, 2 };
    std::shared_ptr<shell::HeadlessShell> m_app = std::make_shared<shell::HeadlessShell>();

private:
    TempFolder m_folder;
};

inline commands::Answer ok(std::string json)
{
    return { true, std::move(json) };
}
inline commands::Answer failed(std::string text)
{
    return { false, std::move(text) };
}

}

namespace marl::commands {
inline void PrintTo(Answer const& answer, std::ostream* out)
{
    *out << (answer.ok ? "ok " : "failed ") << answer.body;
}
}

namespace marl::test {

// The simulated managers' folder of the test.
inline std::filesystem::path sim_folder()
{
    return platform::environment_variable("MARL_SIM_DIR").value_or("");
}

// The sim's settings for a test: control.json, state.json and catalog.json in MARL_SIM_DIR.
inline void sim_file(std::string_view name, std::string_view json)
{
    write_file(sim_folder() / name, json);
}

// Every command line the sim received so far, one JSON array per line.
inline std::vector<std::string> sim_calls()
{
    std::ifstream log(sim_folder() / "calls.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    return lines;
}

inline std::size_t count_calls_containing(std::string_view needle)
{
    std::size_t n = 0;
    for (auto const& line : sim_calls())
        n += line.find(needle) != std::string::npos;
    return n;
}

inline json::Value parse_json(std::string_view text)
{
    auto value = json::parse_value(text);
    EXPECT_FALSE(value.is_error()) << text;
    return value.is_error() ? json::Value {} : value.release_value();
}

// The `field` of every object of a JSON array answer, in order.
inline std::vector<std::string> field_of_each(std::string_view answer, std::string_view field)
{
    std::vector<std::string> values;
    auto list = parse_json(answer);
    if (auto const* array = list.if_array()) {
        for (auto const& item : *array) {
            auto const* value = item.find(field);
            values.push_back(value && value->if_string() ? *value->if_string()
                    : value                              ? value->to_json()
                                                         : "");
        }
    }
    return values;
}

}
