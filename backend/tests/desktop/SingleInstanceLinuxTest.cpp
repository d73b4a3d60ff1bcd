/*
 * Checks the Linux guard from the bottom up: handover messages over a socket pair, the test of the
 * peer's user, then whole launches through SingleInstance::acquire(), and last the privacy and
 * choice of the guard's folder. Launches meet in a folder with the socket marl.sock: the first to
 * acquire it is Primary and hears of later ones through serve(), while a later one hands its
 * arguments over or, if it cannot reach the holder, runs Unguarded.
 */
#include <desktop/SingleInstance.h>
#include <desktop/SingleInstanceLinux.h>

#include "SingleInstanceTestSupport.h"

#include <gtest/gtest.h>

#include <support/ScopedVariable.h>
#include <support/TempFolder.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <thread>

namespace {

using marl::desktop::Handover;
using marl::desktop::SingleInstance;
using marl::testing::TempFolder;

// Both ends of a connected Unix socket, closed with the test.
struct SocketPair {
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~SocketPair()
    {
        for (int fd : fds) {
            if (fd >= 0)
                close(fd);
        }
    }
    // The reader now meets the end of the stream. Setting -1 keeps the destructor from closing the
    // number a second time, when it may belong to another descriptor.
    void close_writer()
    {
        close(fds[0]);
        fds[0] = -1;
    }
    void send(std::string_view bytes)
    {
        ASSERT_EQ(write(fds[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int writer() const { return fds[0]; }
    int reader() const { return fds[1]; }

    int fds[2] { -1, -1 };
};

// Lowest byte first, whatever the machine's own order: header(10) is MARL followed by 0A 00 00 00.
std::string header(std::uint32_t length)
{
    std::string bytes = "MARL";
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((length >> shift) & 0xFF);
    return bytes;
}

TEST(HandoverLinux, TravelsIntact)
{
    // Among the arguments are an empty one, a newline and bytes that are not UTF-8: fields end at
    // a zero byte, so such content must pass unchanged.
    Handover const cases[] = {
        { "/home/user", { "/usr/bin/marl" } },
        { "/tmp/a folder/with \"quotes\"",
            { "marl", "", "--flag", "two words", "new\nline", "\xff\xfe not UTF-8" } },
        { "", {} },
    };
    for (auto const& sent : cases) {
        // Writer and reader take turns on one thread, so each message has to fit in the socket's
        // buffer.
        SocketPair pair;
        ASSERT_FALSE(marl::desktop::write_handover(pair.writer(), sent).is_error());
        auto received = marl::desktop::read_handover(pair.reader());
        ASSERT_FALSE(received.is_error()) << received.error().message;
        EXPECT_EQ(received.value(), sent);
    }
}

TEST(HandoverLinux, RefusesBadMessages)
{
    struct Case {
        std::string_view name;
        std::string bytes;
        std::string expected;
    };
    // The cap row sends a header alone, announcing 1048576 bytes against a limit of 65536, so it
    // has to be refused before the payload is read. The row cut short announces ten bytes and
    // sends five. In the fifth row all five announced bytes arrive but no zero byte ends them, and
    // a length of 0 leaves no room even for the flag that opens a payload.
    Case const cases[] = {
        { "another protocol", "GET / HTTP/1.1\r\n\r\n", "not a handover message" },
        { "over the cap", header(1024 * 1024), "handover message too large" },
        { "cut short", header(10) + "/home", "handover message ended early" },
        { "empty header", "", "handover message ended early" },
        { "no terminator", header(5) + "/home", "malformed handover message" },
        { "empty payload", header(0), "malformed handover message" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        pair.send(c.bytes);
        // Without this the short messages would wait out the ten seconds and report a timeout
        // instead of an early end.
        pair.close_writer();
        auto received = marl::desktop::read_handover(pair.reader(), std::chrono::seconds(10), 64 * 1024);
        ASSERT_TRUE(received.is_error());
        EXPECT_EQ(received.error().message, c.expected);
    }
}

TEST(HandoverLinux, GivesUpOnASilentOrTricklingPeer)
{
    // The writing end stays open, so the reader cannot see an end of stream and only the deadline
    // stops it.
    SocketPair silent;
    auto nothing = marl::desktop::read_handover(silent.reader(), std::chrono::milliseconds(50));
    ASSERT_TRUE(nothing.is_error());
    EXPECT_EQ(nothing.error().message, "handover message timed out");

    // Half a message, then nothing: the one deadline covers the whole message.
    SocketPair trickling;
    // A hundred bytes announced, three sent.
    trickling.send(header(100) + "/ho");
    auto partial = marl::desktop::read_handover(trickling.reader(), std::chrono::milliseconds(50));
    ASSERT_TRUE(partial.is_error());
    EXPECT_EQ(partial.error().message, "handover message timed out");
}

TEST(HandoverLinux, ChecksThePeersUser)
{
    SocketPair pair;
    // This process made both ends, so the peer is its own user; asking for the next user id plays
    // the stranger without needing a second account.
    EXPECT_FALSE(marl::desktop::check_peer_user(pair.reader(), geteuid()).is_error());
    auto other = marl::desktop::check_peer_user(pair.reader(), geteuid() + 1);
    ASSERT_TRUE(other.is_error());
    EXPECT_EQ(other.error().message, "the process at the other end belongs to another user");
}

using marl::desktop::testing::Received;

// A caller that is not a launch is dropped; the guard goes on serving.
TEST(SingleInstanceLinux, DropsACallerThatIsNotALaunch)
{
    TempFolder folder;
    auto guard_folder = folder / "guard";
    Received received;
    auto first = SingleInstance::acquire(guard_folder, { "/one", { "marl" } });
    ASSERT_FALSE(first.is_error()) << first.error().message;
    first.value()->serve([&](Handover handover) { received.add(std::move(handover)); });
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (guard_folder / "marl.sock").c_str());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        // Five bytes are fewer than the eight of a header, and they do not begin with MARL.
        ASSERT_EQ(write(fd, "hello", 5), 5);
        close(fd);
    }
    auto second = SingleInstance::acquire(guard_folder, { "/two", {} });
    ASSERT_FALSE(second.is_error());
    EXPECT_EQ(second.value()->role(), SingleInstance::Role::HandedOver);
    ASSERT_TRUE(received.wait_for(1));
    // Exactly one: the stray caller must not have reached the callback.
    EXPECT_EQ(received.handovers.size(), 1u);
    EXPECT_EQ(received.handovers.at(0).working_directory, "/two");

    // Given up, the guard takes its socket away.
    first.value()->release();
    EXPECT_FALSE(std::filesystem::exists(guard_folder / "marl.sock"));
}

TEST(SingleInstanceLinux, ReplacesTheSocketOfACrashedInstance)
{
    TempFolder folder;
    auto guard_folder = folder / "guard";
    ASSERT_FALSE(marl::desktop::ensure_private_folder(guard_folder).is_error());
    // A socket file nobody listens on, as a crash leaves it.
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (guard_folder / "marl.sock").c_str());
        // bind() creates the file and close() leaves it behind; with no listen() in between, a
        // connection to it is refused.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        close(fd);
    }
    // Outlives the instance: its serving thread calls into it until the instance joins it.
    Received received;
    auto first = SingleInstance::acquire(guard_folder, { "/one", {} });
    ASSERT_FALSE(first.is_error()) << first.error().message;
    EXPECT_EQ(first.value()->role(), SingleInstance::Role::Primary);
    first.value()->serve([&](Handover handover) { received.add(std::move(handover)); });
    auto second = SingleInstance::acquire(guard_folder, { "/two", {} });
    ASSERT_FALSE(second.is_error());
    EXPECT_EQ(second.value()->role(), SingleInstance::Role::HandedOver);
    EXPECT_TRUE(received.wait_for(1));
}

TEST(SingleInstanceLinux, StartsAloneWhileTheHolderIsNotListeningYet)
{
    TempFolder folder;
    auto guard_folder = folder / "guard";
    auto first = SingleInstance::acquire(guard_folder, { "/one", {} });
    ASSERT_FALSE(first.is_error());
    // The holder keeps its lock but its socket is gone (it is still starting, say).
    std::filesystem::remove(guard_folder / "marl.sock");
    auto second = SingleInstance::acquire(guard_folder, { "/two", {} });
    ASSERT_FALSE(second.is_error());
    // The second can neither take the guard nor reach its holder, so it runs without one instead
    // of failing.
    EXPECT_EQ(second.value()->role(), SingleInstance::Role::Unguarded);
}

TEST(SingleInstanceLinux, KeepsItsFolderPrivate)
{
    TempFolder folder;
    auto loose = folder / "loose";
    ASSERT_EQ(mkdir(loose.c_str(), 0777), 0);
    // mkdir() applies the umask to its mode, so the wide permissions are set again explicitly.
    chmod(loose.c_str(), 0777);
    ASSERT_FALSE(marl::desktop::ensure_private_folder(loose).is_error());
    struct stat info { };
    ASSERT_EQ(stat(loose.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds. The loose folder was tightened,
    // not refused.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto file = folder / "file";
    std::ofstream(file) << "x";
    auto not_folder = marl::desktop::ensure_private_folder(file);
    ASSERT_TRUE(not_folder.is_error());
    EXPECT_EQ(not_folder.error().message,
        "the single-instance folder " + file.string() + " is not private to this user");

    // The target is private by now, so the refusal is due to the link itself.
    auto link = folder / "link";
    std::filesystem::create_directory_symlink(loose, link);
    auto linked = marl::desktop::ensure_private_folder(link);
    ASSERT_TRUE(linked.is_error());
    EXPECT_EQ(linked.error().message,
        "the single-instance folder " + link.string() + " is not private to this user");

    // Someone else's folder under the shared temporary folder is refused, not used.
    if (geteuid() == 0) {
        auto foreign = folder / "foreign";
        // Mode 0700 is already right, which leaves the owner as the only reason to refuse. Giving
        // a folder to another user needs root, hence the condition.
        ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        auto refused = marl::desktop::ensure_private_folder(foreign);
        ASSERT_TRUE(refused.is_error());
        EXPECT_EQ(refused.error().message,
            "the single-instance folder " + foreign.string() + " is not private to this user");
    }
}

TEST(SingleInstanceLinux, FolderFollowsTheRuntimeDirectory)
{
    TempFolder folder;
    auto runtime = folder / "run";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    // The variable is set only inside the lambda, so it is back to its former value before the
    // checks.
    auto chosen = [&] {
        marl::testing::ScopedVariable runtime_dir("XDG_RUNTIME_DIR", runtime.string());
        return marl::desktop::single_instance_place();
    }();
    ASSERT_FALSE(chosen.is_error());
    EXPECT_EQ(chosen.value(), runtime / "marl");
}

// Without a runtime folder the place is the user's own: any user may create a name in the shared
// temporary folder first, and a folder or file of theirs there would keep the program from starting.
TEST(SingleInstanceLinux, WithoutARuntimeFolderThePlaceIsNoOtherUsersToTake)
{
    TempFolder folder;
    auto shared = folder / "tmp";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    // The name the last resort uses, marl-1000 for user id 1000; the takers after the first occupy
    // it before the place is asked for.
    auto taken = shared / ("marl-" + std::to_string(geteuid()));
    struct Taker {
        std::string_view name;
        std::function<void()> take;
    };
    std::vector<Taker> takers {
        { "nobody", [] {} },
        { "a file", [&] { std::ofstream(taken) << "x"; } },
        { "a link", [&] { std::filesystem::create_directory_symlink(folder.path(), taken); } },
    };
    // Another user's folder, when the suite may make one.
    if (geteuid() == 0)
        takers.push_back({ "another user's folder", [&] {
                              ASSERT_EQ(mkdir(taken.c_str(), 0700), 0);
                              ASSERT_EQ(chown(taken.c_str(), 65534, 65534), 0);
                          } });

    marl::testing::ScopedVariable temp_dir("TMPDIR", shared.string());
    marl::testing::ScopedVariable runtime_dir("XDG_RUNTIME_DIR", std::nullopt);
    marl::testing::ScopedVariable data_home("XDG_DATA_HOME", (folder / "data").string());
    for (auto const& taker : takers) {
        SCOPED_TRACE(taker.name);
        std::error_code ignored;
        // Clears what the round before left. remove_all() deletes a link and not what it points
        // to, so the test's own folder survives; a missing path is no error.
        std::filesystem::remove_all(taken, ignored);
        std::filesystem::remove_all(folder / "data", ignored);
        taker.take();
        auto place = marl::desktop::single_instance_place();
        ASSERT_FALSE(place.is_error()) << place.error().message;
        EXPECT_EQ(place.value(), folder / "data" / "marl" / "run");
        struct stat info { };
        // lstat() does not follow links, so a link in the folder's place would fail the next
        // check.
        ASSERT_EQ(lstat(place.value().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, geteuid());
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // The guard is destroyed at the end of the loop body, before the next round deletes its
        // folder.
        auto guard = SingleInstance::acquire(place.value(), Handover { "/", {} });
        ASSERT_FALSE(guard.is_error()) << guard.error().message;
        EXPECT_EQ(guard.value()->role(), SingleInstance::Role::Primary);
    }

    // With no folder of the user's own to be named, the shared one is the last resort.
    marl::testing::ScopedVariable no_data_home("XDG_DATA_HOME", std::nullopt);
    // HOME has to go as well, or a folder of the user's own could still be found from it.
    marl::testing::ScopedVariable no_home("HOME", std::nullopt);
    std::error_code ignored;
    // What the last taker made still holds the name, and the last resort needs it free.
    std::filesystem::remove_all(taken, ignored);
    auto last_resort = marl::desktop::single_instance_place();
    ASSERT_FALSE(last_resort.is_error()) << last_resort.error().message;
    EXPECT_EQ(last_resort.value(), taken);
}

}
