#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marl::runner {

// A line is sent with at most this many bytes of its own; a longer one is cut.
constexpr std::size_t LINE_LIMIT = 64 * 1024;

// What follows the kept part of a cut line, so that a reader sees that the rest is missing.
constexpr std::string_view LINE_CUT_MARK = " … [line cut at 64 KiB]";

// Cuts a byte stream into lines as it arrives. A line ends at LF; the LF and one CR right before
// it are removed and nothing else is touched, so a CR elsewhere (a redrawn progress line) stays.
// A line may span any number of reads. Past LINE_LIMIT bytes, the frames a redrawn line has
// drawn over are dropped first (what a console shows stays); a line still too long is answered at
// once as its first LINE_LIMIT bytes (never parting a UTF-8 sequence) and LINE_CUT_MARK, and its
// rest is dropped up to its LF.
class LineSplitter {
public:
    // Takes the next bytes of the stream and answers the lines they complete, in order.
    std::vector<std::string> feed(std::string_view bytes);

    // Once the stream has ended: the text after its last LF, or nothing if there is none.
    std::optional<std::string> finish();

    // The unfinished line's current frame when it is being redrawn with CR: what a console shows
    // of it now, the text after its last CR but trailing ones. None for a line without a CR.
    std::optional<std::string_view> frame() const;

private:
    // Keeps the unfinished line within LINE_LIMIT, answering it into `lines` once it is cut.
    void bound(std::vector<std::string>& lines);

    std::string m_partial;
    // The rest of a cut line is being dropped, up to its LF.
    bool m_dropping { false };
};

}
