#pragma once

#include <string>
#include <vector>

namespace marl::test {

// A program's entry in an Uninstall view of the registry the program reads: the machine's or the
// user's, in the native view.
struct UninstallEntry {
    bool per_user { false };
    std::string subkey;
    std::string display_name;
    std::string display_version;
};

// Puts the entries in the registry for the life of the object: on Linux in the registry file that
// MARL_REGISTRY names (the case's own), on Windows in the machine's registry, beside what the
// machine and the cases running at the same time keep there.
class UninstallEntries {
public:
    explicit UninstallEntries(std::vector<UninstallEntry> entries);
    ~UninstallEntries();
    UninstallEntries(UninstallEntries const&) = delete;
    UninstallEntries& operator=(UninstallEntries const&) = delete;

private:
    std::vector<UninstallEntry> m_entries;
};

}
