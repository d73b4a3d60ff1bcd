#pragma once

// The Windows guard's own pieces, for its tests: a named mutex and a message-mode named pipe.

#include <filesystem>
#include <string>

namespace marl::desktop {

// The name the mutex ("Local\{name}") and the pipe ("\\.\pipe\{name}") are made of: the place's
// text with every character other than a letter, a digit, "-", "_" or "." made "_", so that a
// folder's path names one guard too.
std::wstring single_instance_object_name(std::filesystem::path const& place);

}
