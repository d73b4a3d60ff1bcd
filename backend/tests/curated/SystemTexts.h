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
    // A folder made below a file, and a file written there.
    std::string folder_below_a_file;
    std::string file_below_a_file;
};

// Whether an environment variable may hold bytes that are not UTF-8: Linux keeps a variable's bytes
// as they are, Windows keeps UTF-16 text.
bool variables_hold_any_bytes();

// How the download refuses a local file's absolute path given as its address.
std::string path_as_address_text(std::string const& path);

SystemTexts const& system_texts();

}
