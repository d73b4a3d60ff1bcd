/*
 * Gives the Linux error texts as literals: a folder used as a file reads as error 21, and a path
 * below a file as error 20.
 */
#include "SystemTexts.h"

namespace marl::curated::test {

SystemTexts const& system_texts()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static SystemTexts const texts {
        .empty_path = "No such file or directory (os error 2)",
        .address_as_path = "No such file or directory (os error 2)",
        .folder_read = "Is a directory (os error 21)",
        .folder_replaced = "Is a directory (os error 21)",
        .folder_deleted = "Is a directory (os error 21)",
        .folder_below_a_file = "Not a directory (os error 20)",
        .file_below_a_file = "Not a directory (os error 20)",
    };
    return texts;
}

// A path without a scheme cannot be parsed as an address at all.
std::string path_as_address_text(std::string const&)
{
    return "builder error";
}

bool variables_hold_any_bytes()
{
    return true;
}

}
