/*
 * Checks that looking up a source returns an implementation reporting that same source, the same
 * object when asked again, and a different object for each source.
 */
#include <sources/PackageSource.h>

#include <gtest/gtest.h>

#include <set>

namespace marl::sources {
namespace {

TEST(SourceTable, EachSourceHasItsOwnImplementation)
{
    std::set<PackageSource const*> seen;
    for (auto source : records::ALL_SOURCES) {
        SCOPED_TRACE(source_name(source));
        auto const& implementation = source_impl(source);
        EXPECT_EQ(implementation.kind(), source);
        EXPECT_EQ(&source_impl(source), &implementation);
        seen.insert(&implementation);
    }
    EXPECT_EQ(seen.size(), records::ALL_SOURCES.size());
}

}
}
