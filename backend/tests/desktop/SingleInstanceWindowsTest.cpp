#include <desktop/SingleInstance.h>
#include <desktop/SingleInstanceWindows.h>

#include <platform/KnownFolders.h>
#include <runner/Detached.h>
#include <support/TempFolder.h>

#include "SingleInstanceTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

using marl::desktop::Handover;
using marl::desktop::SingleInstance;
using marl::testing::TempFolder;

using marl::desktop::testing::Received;

std::string utf8(std::filesystem::path const& path)
{
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The second launch as a process of its own: the test program beside this one.
int launch(std::filesystem::path const& place, Handover const& handover)
{
    auto program = MUST(marl::platform::program_path()).parent_path() / "single_instance_launch.exe";
    std::vector<std::string> arguments { utf8(place), handover.working_directory };
    arguments.insert(arguments.end(), handover.arguments.begin(), handover.arguments.end());
    auto code = marl::runner::run_to_exit({ utf8(program), arguments });
    EXPECT_FALSE(code.is_error()) << code.error().message;
    return code.is_error() ? -1 : code.value();
}

TEST(SingleInstanceWindows, AnotherProcessHandsOverThroughThePipe)
{
    TempFolder folder;
    auto place = folder / "guard";
    Received received;
    auto first = SingleInstance::acquire(place, { "C:\\one", { "marl" } });
    ASSERT_FALSE(first.is_error()) << first.error().message;
    ASSERT_EQ(first.value()->role(), SingleInstance::Role::Primary);
    first.value()->serve([&](Handover handover) { received.add(std::move(handover)); });

    Handover second_launch { "C:\\two words\\caf\xC3\xA9",
        { "marl.exe", "--serve", "x y", "\xF0\x9F\x98\x80" } };
    EXPECT_EQ(launch(place, second_launch), static_cast<int>(SingleInstance::Role::HandedOver));
    ASSERT_TRUE(received.wait_for(1));
    EXPECT_EQ(received.handovers.at(0), second_launch);

    // Once it is given up, another process becomes the running instance.
    first.value()->release();
    EXPECT_EQ(launch(place, { "C:\\three", {} }), static_cast<int>(SingleInstance::Role::Primary));
}

// A caller that is not a launch (another protocol, a message cut short) is dropped; the guard
// goes on serving.
TEST(SingleInstanceWindows, DropsCallersThatAreNotLaunches)
{
    TempFolder folder;
    auto place = folder / "guard";
    Received received;
    auto first = SingleInstance::acquire(place, { "C:\\one", {} });
    ASSERT_FALSE(first.is_error()) << first.error().message;
    first.value()->serve([&](Handover handover) { received.add(std::move(handover)); });

    auto pipe = L"\\\\.\\pipe\\" + marl::desktop::single_instance_object_name(place);
    std::string cut_short = marl::desktop::encode_handover({ "C:\\never", { "marl" } });
    cut_short.resize(cut_short.size() - 3);
    for (std::string const& message :
        { std::string("GET / HTTP/1.1\r\n\r\n"), cut_short, std::string("MARL") }) {
        HANDLE caller = INVALID_HANDLE_VALUE;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The guard takes one caller at a time: wait while it is busy with the last one.
        while (caller == INVALID_HANDLE_VALUE && std::chrono::steady_clock::now() < deadline) {
            caller = CreateFileW(
                pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (caller == INVALID_HANDLE_VALUE)
                WaitNamedPipeW(pipe.c_str(), 1000);
        }
        ASSERT_NE(caller, INVALID_HANDLE_VALUE) << GetLastError();
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(caller, message.data(), static_cast<DWORD>(message.size()), &written, nullptr));
        CloseHandle(caller);
    }

    auto second = SingleInstance::acquire(place, { "C:\\two", {} });
    ASSERT_FALSE(second.is_error()) << second.error().message;
    EXPECT_EQ(second.value()->role(), SingleInstance::Role::HandedOver);
    ASSERT_TRUE(received.wait_for(1));
    EXPECT_EQ(received.handovers.size(), 1u);
    EXPECT_EQ(received.handovers.at(0).working_directory, "C:\\two");
}

TEST(SingleInstanceWindows, StartsAloneWhileTheHolderHasNoPipeYet)
{
    TempFolder folder;
    auto place = folder / "guard";
    // The mutex of an instance that is still starting, before its pipe exists.
    auto name = L"Local\\" + marl::desktop::single_instance_object_name(place);
    HANDLE holder = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(holder, nullptr);
    auto second = SingleInstance::acquire(place, { "C:\\two", {} });
    CloseHandle(holder);
    ASSERT_FALSE(second.is_error()) << second.error().message;
    EXPECT_EQ(second.value()->role(), SingleInstance::Role::Unguarded);
}

// An instance on its way out (a quit just before this launch) takes the connection and the
// message, then ends without acknowledging it: the launch becomes the running instance instead of
// ending with no instance left.
TEST(SingleInstanceWindows, ALaunchMeetingAnInstanceOnItsWayOutBecomesTheInstance)
{
    TempFolder folder;
    auto place = folder / "guard";
    auto name = marl::desktop::single_instance_object_name(place);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
    ASSERT_NE(mutex, nullptr);
    HANDLE pipe = CreateNamedPipeW((L"\\\\.\\pipe\\" + name).c_str(), PIPE_ACCESS_DUPLEX,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
    std::thread ending([&] {
        ConnectNamedPipe(pipe, nullptr);
        char message[4096];
        DWORD read = 0;
        ReadFile(pipe, message, sizeof message, &read, nullptr);
        // The guard first, as it goes with the process: the launch sees it gone once the pipe is.
        CloseHandle(mutex);
        CloseHandle(pipe);
    });

    auto launch = SingleInstance::acquire(place, { "C:\\two", {} });
    ending.join();
    ASSERT_FALSE(launch.is_error()) << launch.error().message;
    EXPECT_EQ(launch.value()->role(), SingleInstance::Role::Primary);
}

// Pipe names are the whole machine's: one that another user made first leaves this launch
// without a guard, not without a program.
TEST(SingleInstanceWindows, APipeNameTakenFirstLeavesTheLaunchUnguarded)
{
    TempFolder folder;
    auto place = folder / "guard";
    auto name = marl::desktop::single_instance_object_name(place);
    HANDLE squatter = CreateNamedPipeW((L"\\\\.\\pipe\\" + name).c_str(), PIPE_ACCESS_DUPLEX,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(squatter, INVALID_HANDLE_VALUE) << GetLastError();
    auto launch = SingleInstance::acquire(place, { "C:\\one", {} });
    auto again = SingleInstance::acquire(place, { "C:\\two", {} });
    CloseHandle(squatter);
    ASSERT_FALSE(launch.is_error()) << launch.error().message;
    EXPECT_EQ(launch.value()->role(), SingleInstance::Role::Unguarded);
    ASSERT_FALSE(again.is_error()) << again.error().message;
    EXPECT_EQ(again.value()->role(), SingleInstance::Role::Unguarded);
}

// An instance that holds the guard and reads every launch but never acknowledges one: after its
// rounds the launch says so, rather than end as if it had handed over.
TEST(SingleInstanceWindows, ALaunchNobodyTakesOverIsReported)
{
    TempFolder folder;
    auto place = folder / "guard";
    auto name = marl::desktop::single_instance_object_name(place);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
    ASSERT_NE(mutex, nullptr);
    HANDLE pipe = CreateNamedPipeW((L"\\\\.\\pipe\\" + name).c_str(), PIPE_ACCESS_DUPLEX,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
    std::atomic<bool> done { false };
    std::thread dropping([&] {
        while (!done) {
            ConnectNamedPipe(pipe, nullptr);
            char message[4096];
            DWORD read = 0;
            ReadFile(pipe, message, sizeof message, &read, nullptr);
            DisconnectNamedPipe(pipe);
        }
    });

    auto launch = SingleInstance::acquire(place, { "C:\\two", {} });
    done = true;
    // The last wait for a caller ends with one that leaves at once.
    CloseHandle(
        CreateFileW((L"\\\\.\\pipe\\" + name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    dropping.join();
    CloseHandle(pipe);
    CloseHandle(mutex);
    ASSERT_TRUE(launch.is_error());
    EXPECT_EQ(launch.error().message,
        "Marl is already running, but it did not take this launch over; try again in a moment.");
}

// A launch with administrator rights that the running instance lacks is not taken over as an
// equal: the instance hears of it and makes way (here by giving the guard up, as its quit does),
// and the launch becomes the running instance. Instances with the same rights are equals.
// ("Elevated" is what each side's handover says: Wine has no elevation.)
TEST(SingleInstanceWindows, AnElevatedLaunchTakesThePlaceOfAnInstanceWithoutItsRights)
{
    struct Case {
        char const* name;
        bool running_elevated;
        bool launch_elevated;
        // What the running instance hears, and so whether it makes way.
        bool told_elevated;
        SingleInstance::Role role;
    };
    constexpr Case cases[] = {
        { "elevated launch, plain instance", false, true, true, SingleInstance::Role::Primary },
        { "both elevated", true, true, false, SingleInstance::Role::HandedOver },
        { "plain launch, elevated instance", true, false, false, SingleInstance::Role::HandedOver },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        auto place = folder / "guard";
        Received received;
        auto first = SingleInstance::acquire(place, { "C:\\one", { "marl" }, c.running_elevated });
        ASSERT_FALSE(first.is_error()) << first.error().message;
        ASSERT_EQ(first.value()->role(), SingleInstance::Role::Primary);
        first.value()->serve([&](Handover handover) { received.add(std::move(handover)); });

        auto launch = std::async(std::launch::async, [&] {
            return SingleInstance::acquire(place, { "C:\\two", { "marl" }, c.launch_elevated });
        });
        ASSERT_TRUE(received.wait_for(1));
        EXPECT_EQ(received.handovers.at(0).elevated, c.told_elevated);
        if (received.handovers.at(0).elevated)
            first.value()->release();
        auto second = launch.get();
        ASSERT_FALSE(second.is_error()) << second.error().message;
        EXPECT_EQ(second.value()->role(), c.role);
    }
}

// An instance that cannot make way (an operation runs there) leaves the elevated launch waiting
// until it gives up, saying why.
TEST(SingleInstanceWindows, AnElevatedLaunchSaysWhyWhenTheInstanceDoesNotMakeWay)
{
    TempFolder folder;
    auto place = folder / "guard";
    Received received;
    auto first = SingleInstance::acquire(place, { "C:\\one", { "marl" } });
    ASSERT_FALSE(first.is_error()) << first.error().message;
    first.value()->serve([&](Handover handover) { received.add(std::move(handover)); });

    auto launch = SingleInstance::acquire(place, { "C:\\two", { "marl" }, true });
    ASSERT_TRUE(launch.is_error());
    EXPECT_EQ(launch.error().message,
        "Marl is already running without administrator rights and did not make way: an operation may still "
        "be "
        "running there. Once it has finished, start Marl as administrator again.");
    ASSERT_TRUE(received.wait_for(1));
    EXPECT_TRUE(received.handovers.at(0).elevated);
}

TEST(SingleInstanceWindows, NamesTheGuardAfterTheUserAndSession)
{
    auto place = MUST(marl::desktop::single_instance_place());
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    auto name = place.wstring();
    EXPECT_TRUE(name.starts_with(L"marl-S-1-")) << utf8(place);
    EXPECT_TRUE(name.ends_with(L"-" + std::to_wstring(session))) << utf8(place);
    // Already a plain name: nothing in it is replaced.
    EXPECT_EQ(marl::desktop::single_instance_object_name(place), name);
    EXPECT_EQ(marl::desktop::single_instance_object_name(L"C:\\Users\\a b\\caf\u00e9\\guard"),
        L"C__Users_a_b_caf__guard");
}

}
