/*
 * Pins the byte layout of a handover message, then runs several launches against one guard inside
 * a single process. The running instance hears of the others through the callback given to
 * serve(), which runs on a thread of its own, so the test waits on Received before it looks at a
 * handover. Releasing the guard is what lets a later launch become Primary.
 */
#include <desktop/SingleInstance.h>

#include <support/TempFolder.h>

#include "SingleInstanceTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using marl::desktop::Handover;
using marl::desktop::SingleInstance;
using marl::testing::TempFolder;

TEST(Handover, WireForm)
{
    struct Case {
        char const* name;
        bool elevated;
        char flag;
    };
    constexpr Case cases[] = { { "an equal launch", false, '\0' }, { "an elevated launch", true, '\1' } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Handover handover { "/w", { "a", "b" }, c.elevated };
        std::string header = "MARL";
        // The payload is one flag byte, then /w, a and b with a zero byte after each: 1 + 3 + 2 +
        // 2 = 8, written lowest byte first. The explicit length keeps the zero bytes, at which a
        // plain literal would stop.
        header += std::string("\x08\0\0\0", 4);
        auto message = marl::desktop::encode_handover(handover);
        EXPECT_EQ(message, header + c.flag + std::string("/w\0a\0b\0", 7));
        // The header is the first eight bytes; 64 is the largest payload accepted here.
        auto length = marl::desktop::decode_handover_header(message.substr(0, 8), 64);
        ASSERT_FALSE(length.is_error());
        EXPECT_EQ(length.value(), 8u);
        auto decoded = marl::desktop::decode_handover_payload(message.substr(8));
        ASSERT_FALSE(decoded.is_error());
        EXPECT_EQ(decoded.value(), handover);
    }
    // No flag before the fields, a flag of another value, a field without its end.
    for (std::string payload :
        { std::string("/w\0", 3), std::string("\2/w\0", 4), std::string("\0/w", 3), std::string(1, '\0') }) {
        // The last payload is a flag alone: even the working directory is missing.
        auto decoded = marl::desktop::decode_handover_payload(payload);
        ASSERT_TRUE(decoded.is_error());
        EXPECT_EQ(decoded.error().message, "malformed handover message");
    }
}

using marl::desktop::testing::Received;

TEST(SingleInstance, SecondLaunchHandsOverToTheFirst)
{
    TempFolder folder;
    auto place = folder / "guard";
    // Outlives the instance: its serving thread calls into it until the instance joins it.
    Received received;
    auto first = SingleInstance::acquire(place, { "/one", { "marl" } });
    ASSERT_FALSE(first.is_error()) << first.error().message;
    ASSERT_EQ(first.value()->role(), SingleInstance::Role::Primary);
    first.value()->serve([&](Handover handover) { received.add(std::move(handover)); });

    Handover second_launch { "/two", { "marl", "--serve", "x y", "", "new\nline", "caf\xC3\xA9" } };
    auto second = SingleInstance::acquire(place, second_launch);
    ASSERT_FALSE(second.is_error()) << second.error().message;
    EXPECT_EQ(second.value()->role(), SingleInstance::Role::HandedOver);
    ASSERT_TRUE(received.wait_for(1));
    EXPECT_EQ(received.handovers.at(0), second_launch);

    auto third = SingleInstance::acquire(place, { "/three", {} });
    ASSERT_FALSE(third.is_error());
    EXPECT_EQ(third.value()->role(), SingleInstance::Role::HandedOver);
    // The count is a running total, so 2 includes the second launch.
    ASSERT_TRUE(received.wait_for(2));
    EXPECT_EQ(received.handovers.at(1).working_directory, "/three");

    // Given up (before a restart), the guard lets the next launch be the running instance.
    first.value()->release();
    auto next = SingleInstance::acquire(place, { "/next", {} });
    ASSERT_FALSE(next.is_error());
    EXPECT_EQ(next.value()->role(), SingleInstance::Role::Primary);
}

}
