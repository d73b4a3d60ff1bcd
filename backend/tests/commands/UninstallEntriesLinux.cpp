/*
 * Writes all the entries as one registry export text, in a single write when the object is built,
 * to the file that MARL_REGISTRY names.
 */
#include "UninstallEntries.h"

#include "CommandTestSupport.h"

namespace marl::test {

UninstallEntries::UninstallEntries(std::vector<UninstallEntry> entries)
    : m_entries(std::move(entries))
{
    std::string text = "Windows Registry Editor Version 5.00\r\n";
    for (auto const& entry : m_entries) {
        text += std::string("\r\n[") + (entry.per_user ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE")
            + "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + entry.subkey + "]\r\n";
        text += "\"DisplayName\"=\"" + entry.display_name + "\"\r\n";
        // An empty version leaves the value out altogether, which gives an entry without a
        // DisplayVersion rather than one with an empty text.
        if (!entry.display_version.empty())
            text += "\"DisplayVersion\"=\"" + entry.display_version + "\"\r\n";
    }
    write_file(platform::environment_variable("MARL_REGISTRY").value_or(""), text);
}

// The file goes with the case's folder.
UninstallEntries::~UninstallEntries() = default;

}
