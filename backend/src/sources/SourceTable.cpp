#include <sources/PackageSource.h>

#include <sources/ChocoSource.h>
#include <sources/LocalSource.h>
#include <sources/MsStoreSource.h>
#include <sources/ScoopSource.h>
#include <sources/WingetSource.h>

#include <array>

namespace marl::sources {

PackageSource const& source_impl(records::Source source)
{
    // Indexed by the source's number; the implementations hold no state and live for the run.
    static WingetSource const winget {};
    static ScoopSource const scoop {};
    static ChocoSource const choco {};
    static MsStoreSource const msstore {};
    static LocalSource const local {};
    static std::array<PackageSource const*, 5> const table { &winget, &scoop, &choco, &msstore, &local };
    return *table[static_cast<std::size_t>(source)];
}

}
