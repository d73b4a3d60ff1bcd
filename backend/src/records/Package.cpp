/*
 * Builds a package from its three identifying fields, taking over both strings by move.
 */
#include <records/Package.h>

namespace marl::records {

Package new_package(std::string id, std::string name, Source source)
{
    Package package;
    package.id = std::move(id);
    package.name = std::move(name);
    package.source = source;
    return package;
}

}
