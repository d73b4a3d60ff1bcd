/*
 * Makes a cache folder that resists removal on Linux, through the folder's mode or the file's
 * immutable attribute, and undoes this on destruction.
 */
#include "UnremovableCache.h"

#include "IconTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace marl::icons::test {

// A read-only folder for an ordinary user; an immutable file inside it for root, who ignores
// permissions.
struct UnremovableCache::Hold {
    bool immutable { false };
};

UnremovableCache::UnremovableCache(std::filesystem::path folder)
    : m_file(folder / "winget_A.img")
    , m_hold(std::make_unique<Hold>())
{
    write_file(m_file, "image");
    if (geteuid() != 0) {
        // Deleting a file needs write permission on its folder, so the file is written first and
        // the folder closed afterwards.
        chmod(folder.c_str(), 0555);
        m_expected = "Permission denied (os error 13)";
    } else if (std::system(("chattr +i '" + m_file.string() + "' 2>/dev/null").c_str()) == 0) {
        m_hold->immutable = true;
        m_expected = "Operation not permitted (os error 1)";
    }
}

UnremovableCache::~UnremovableCache()
{
    if (m_hold->immutable) [[maybe_unused]]
        auto ignored = std::system(("chattr -i '" + m_file.string() + "'").c_str());
    // Gives the owner write permission again, so the folder can be cleaned up.
    chmod(m_file.parent_path().c_str(), 0755);
}

}
