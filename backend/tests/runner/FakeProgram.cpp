#include "RunnerTestSupport.h"

#include <fstream>

namespace marl::runner::test {

namespace fake {

using Kind = Step::Kind;

Step step(Kind kind, Stream stream = Stream::Out, std::string text = {}, std::size_t count = 0,
    std::filesystem::path file = {})
{
    Step made;
    made.kind = kind;
    made.stream = stream;
    made.text = std::move(text);
    made.count = count;
    made.file = std::move(file);
    return made;
}

Step write(Stream stream, std::string bytes)
{
    return step(Kind::Write, stream, std::move(bytes));
}

Step fill(Stream stream, std::size_t size, char byte)
{
    return step(Kind::Fill, stream, std::string(1, byte), size);
}

// The size counts bytes of output, not lines, so the last line may be cut short.
Step repeat_line(Stream stream, std::size_t size, std::string line)
{
    return step(Kind::RepeatLine, stream, std::move(line), size);
}

Step sleep_ms(std::size_t milliseconds)
{
    return step(Kind::Sleep, Stream::Out, {}, milliseconds);
}

// The code travels as text, since the unsigned count could not hold a negative one.
Step exit_with(std::int64_t code)
{
    return step(Kind::Exit, Stream::Out, std::to_string(code));
}

Step publish_pid(std::filesystem::path file)
{
    return step(Kind::PublishPid, Stream::Out, {}, 0, std::move(file));
}

Step grandchild(std::filesystem::path file)
{
    return step(Kind::Grandchild, Stream::Out, {}, 0, std::move(file));
}

Step write_later(std::size_t milliseconds, std::string bytes)
{
    return step(Kind::WriteLater, Stream::Out, std::move(bytes), milliseconds);
}

Step close_out()
{
    return step(Kind::CloseOut);
}

Step environment()
{
    return step(Kind::Environment);
}

Step copy_input()
{
    return step(Kind::CopyInput);
}

Step wait_for_file(std::filesystem::path file)
{
    return step(Kind::WaitForFile, Stream::Out, {}, 0, std::move(file));
}

}

// A missing file, an empty one and one that doesn't start with a number all give nullopt.
std::optional<ProcessId> read_pid(std::filesystem::path const& file)
{
    std::ifstream in(file);
    unsigned long pid = 0;
    if (in >> pid)
        return static_cast<ProcessId>(pid);
    return std::nullopt;
}

}
