#include <runner/CommandLineQuoting.h>

namespace marl::runner {

std::string quote_argument(std::string_view argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);

    std::string quoted;
    quoted.reserve(argument.size() + 2);
    quoted.push_back('"');
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them: then each one is doubled, and the
        // quote itself escaped.
        if (c == '"')
            quoted.append(backslashes * 2 + 1, '\\');
        else
            quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // A trailing run would escape the closing quote.
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string command_line_text(std::string_view program, std::vector<std::string> const& args)
{
    std::string text;
    text.push_back('"');
    text.append(program);
    text.push_back('"');
    for (auto const& arg : args) {
        text.push_back(' ');
        text.append(quote_argument(arg));
    }
    return text;
}

}
