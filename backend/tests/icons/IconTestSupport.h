#pragma once

#include <runtime/Runtime.h>
#include <runtime/Spawn.h>
#include <runtime/Task.h>

#include <support/ScopedVariable.h>
#include <support/TempFolder.h>
#include <support/UserFolders.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marl::icons::test {

// A fresh folder for one test, removed afterwards, with the home and local data folders in it.
class FreshFolders {
public:
    FreshFolders() { marl::testing::use_user_folders(root()); }
    ~FreshFolders()
    {
        std::error_code ignored;
        std::filesystem::permissions(
            cache(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    }
    FreshFolders(FreshFolders const&) = delete;
    FreshFolders& operator=(FreshFolders const&) = delete;

    std::filesystem::path const& root() const { return m_root.path(); }
    std::filesystem::path cache() const { return root() / "data" / "marl" / "icons"; }

private:
    marl::testing::TempFolder m_root { "marl-icons" };
};

inline void write_file(std::filesystem::path const& path, std::string_view content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::optional<std::string> read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, sorted; empty when it does not exist.
inline std::vector<std::string> folder_names(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Starts the task on the run time and answers a future of its value.
template<class T> std::future<T> start(runtime::Runtime& runtime, runtime::Task<T> task)
{
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    runtime::spawn(
        runtime.executor(),
        [task = std::make_shared<runtime::Task<T>>(std::move(task))]() mutable -> runtime::Task<T> {
            co_return co_await std::move(*task);
        },
        [promise](std::exception_ptr error, std::optional<T> value) {
            if (error)
                promise->set_exception(error);
            else
                promise->set_value(std::move(*value));
        });
    return future;
}

// Runs the task to its end on the run time and answers its value.
template<class T> T run(runtime::Runtime& runtime, runtime::Task<T> task)
{
    auto future = start(runtime, std::move(task));
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        throw std::runtime_error("test: the task did not end within 60 s");
    return future.get();
}

}
