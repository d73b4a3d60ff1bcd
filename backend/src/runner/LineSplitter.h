#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marl::runner {

// Cuts a byte stream into lines as it arrives. A line ends at LF; the LF and one CR right before
// it are removed and nothing else is touched, so a CR elsewhere (a redrawn progress line) stays.
// A line may span any number of reads and has no length limit.
class LineSplitter {
public:
    // Takes the next bytes of the stream and answers the lines they complete, in order.
    std::vector<std::string> feed(std::string_view bytes);

    // Once the stream has ended: the text after its last LF, or nothing if there is none.
    std::optional<std::string> finish();

private:
    std::string m_partial;
};

}
