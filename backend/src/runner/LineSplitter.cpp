#include <runner/LineSplitter.h>

#include <utility>

namespace marl::runner {

namespace {

bool is_continuation_byte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Where the last frame of a redrawn line begins, its trailing CRs aside; npos without a CR.
std::size_t last_frame_start(std::string_view line)
{
    auto end = line.find_last_not_of('\r');
    if (end == std::string_view::npos || line.find('\r') == std::string_view::npos)
        return std::string_view::npos;
    auto before = line.rfind('\r', end);
    return before == std::string_view::npos ? 0 : before + 1;
}

}

std::vector<std::string> LineSplitter::feed(std::string_view bytes)
{
    std::vector<std::string> lines;
    for (auto end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n')) {
        if (m_dropping) {
            m_dropping = false;
        } else {
            m_partial.append(bytes.substr(0, end));
            if (!m_partial.empty() && m_partial.back() == '\r')
                m_partial.pop_back();
            bound(lines);
            if (!std::exchange(m_dropping, false))
                lines.push_back(std::exchange(m_partial, {}));
        }
        bytes.remove_prefix(end + 1);
    }
    if (!m_dropping) {
        m_partial.append(bytes);
        bound(lines);
    }
    return lines;
}

void LineSplitter::bound(std::vector<std::string>& lines)
{
    // A CR at the end may be the one that goes with the next LF.
    auto allowed = LINE_LIMIT + (!m_partial.empty() && m_partial.back() == '\r' ? 1 : 0);
    if (m_partial.size() <= allowed)
        return;
    // Frames drawn over show nowhere; the CR before the last one keeps it a redrawn line.
    if (auto start = last_frame_start(m_partial); start != std::string::npos && start > 1) {
        m_partial.erase(0, start - 1);
        if (m_partial.size() <= allowed)
            return;
    }
    auto cut = LINE_LIMIT;
    while (cut > 0 && is_continuation_byte(m_partial[cut]))
        --cut;
    m_partial.resize(cut);
    m_partial.append(LINE_CUT_MARK);
    lines.push_back(std::exchange(m_partial, {}));
    m_dropping = true;
}

std::optional<std::string> LineSplitter::finish()
{
    m_dropping = false;
    if (m_partial.empty())
        return std::nullopt;
    return std::exchange(m_partial, {});
}

std::optional<std::string_view> LineSplitter::frame() const
{
    if (m_dropping)
        return std::nullopt;
    auto start = last_frame_start(m_partial);
    if (start == std::string::npos)
        return std::nullopt;
    std::string_view line(m_partial);
    return line.substr(start, line.find_last_not_of('\r') + 1 - start);
}

}
