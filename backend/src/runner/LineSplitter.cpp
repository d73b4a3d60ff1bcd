#include <runner/LineSplitter.h>

#include <utility>

namespace marl::runner {

std::vector<std::string> LineSplitter::feed(std::string_view bytes)
{
    std::vector<std::string> lines;
    for (auto end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n')) {
        auto line = std::move(m_partial);
        m_partial.clear();
        line.append(bytes.substr(0, end));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        bytes.remove_prefix(end + 1);
    }
    m_partial.append(bytes);
    return lines;
}

std::optional<std::string> LineSplitter::finish()
{
    if (m_partial.empty())
        return std::nullopt;
    return std::exchange(m_partial, {});
}

}
