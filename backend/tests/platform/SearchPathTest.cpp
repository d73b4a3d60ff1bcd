/*
 * Checks how `merged_search_path` joins a current PATH with further PATH values. The current
 * entries keep their text and order, and folders they lack are appended in the order given.
 * Folders are compared without regard to case, quotes or trailing backslashes.
 */
#include <platform/SearchPath.h>

#include <gtest/gtest.h>

namespace marl::platform {
namespace {

TEST(SearchPath, KeepsWhatItHasAndAddsWhatItLacks)
{
    struct Case {
        std::string_view name;
        std::string_view current;
        std::vector<std::string> additions;
        std::string_view merged;
    };
    // Traced for "a folder in both values": `C:\tools` is new and is appended, then `c:\TOOLS\`
    // names the same folder and is left out. A PATH that already ends in a semicolon gets no
    // second one.
    Case const cases[] = {
        { "nothing to add", R"(C:\sim;C:\Windows)", {}, R"(C:\sim;C:\Windows)" },
        { "a new folder comes last", R"(C:\sim;C:\Windows)", { R"(C:\Windows;C:\Users\jo\scoop\shims)" },
            R"(C:\sim;C:\Windows;C:\Users\jo\scoop\shims)" },
        { "machine's before user's", "C:\\sim", { "C:\\m1;C:\\m2", "C:\\u1" },
            "C:\\sim;C:\\m1;C:\\m2;C:\\u1" },
        { "case, quotes and trailing backslashes name one folder", R"(C:\Program Files\Tool;c:\windows\)",
            { R"("c:\program files\tool\";C:\WINDOWS;C:\Windows\\)" },
            R"(C:\Program Files\Tool;c:\windows\)" },
        { "a folder in both values is added once", "C:\\sim", { "C:\\tools", "c:\\TOOLS\\" },
            "C:\\sim;C:\\tools" },
        { "empty and blank entries are not added", "C:\\sim", { ";; ;C:\\new;" }, "C:\\sim;C:\\new" },
        { "an empty PATH", "", { "C:\\a;C:\\b" }, "C:\\a;C:\\b" },
        { "a PATH ending in a separator", "C:\\sim;", { "C:\\a" }, "C:\\sim;C:\\a" },
        { "entries of ours are never dropped or moved", "C:\\only-ours;C:\\Windows", { "C:\\Windows" },
            "C:\\only-ours;C:\\Windows" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(merged_search_path(c.current, c.additions), c.merged);
    }
}

}
}
