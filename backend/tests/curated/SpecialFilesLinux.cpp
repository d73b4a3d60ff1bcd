/*
 * Offers a FIFO, which can block a reader that has no writer, and a device whose data never ends.
 */
#include "SpecialFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace marl::curated::test {

std::vector<SpecialFile> special_files(std::filesystem::path const& folder)
{
    auto fifo = folder / "fifo";
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    return { { "a FIFO", fifo }, { "an endless device", "/dev/zero" } };
}

}
