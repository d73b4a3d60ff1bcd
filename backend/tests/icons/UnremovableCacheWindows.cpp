#include "UnremovableCache.h"

#include "IconTestSupport.h"

#include <platform/OsError.h>

#include <windows.h>

namespace marl::icons::test {

// A file in the folder held open without FILE_SHARE_DELETE: nobody can delete it, and so the
// folder, until it is closed.
struct UnremovableCache::Hold {
    HANDLE file { INVALID_HANDLE_VALUE };
};

UnremovableCache::UnremovableCache(std::filesystem::path folder)
    : m_file(folder / "winget_A.img")
    , m_hold(std::make_unique<Hold>())
{
    write_file(m_file, "image");
    m_hold->file = CreateFileW(m_file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hold->file == INVALID_HANDLE_VALUE)
        return;
    // The text is whatever the system answers for a file held so.
    std::error_code error;
    std::filesystem::remove(m_file, error);
    if (error)
        m_expected = platform::os_error_text(error);
}

UnremovableCache::~UnremovableCache()
{
    if (m_hold->file != INVALID_HANDLE_VALUE)
        CloseHandle(m_hold->file);
}

}
