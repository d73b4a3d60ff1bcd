#pragma once

#include <string>

namespace marl::curated::test {

// The system's own texts for the faults the cases make, as the program reports them.
struct SystemTexts {
    // A file read by an empty path, and by a web address.
    std::string empty_path;
    std::string address_as_path;
    // A folder read, replaced or deleted as a file.
    std::string folder_read;
    std::string folder_replaced;
    std::string folder_deleted;
    // A folder made below a file.
    std::string folder_below_a_file;
};

SystemTexts const& system_texts();

}
