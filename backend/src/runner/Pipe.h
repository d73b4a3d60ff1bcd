#pragma once

// The read end of a child's output pipe as the runner's neutral code sees it; nothing outside
// runner/ includes this header.

#include <runtime/Task.h>

#include <cstddef>
#include <memory>
#include <span>
#include <system_error>

namespace marl::runner::detail {

struct ReadResult {
    // asio::error::eof once the writing end is closed and everything was read.
    std::error_code error;
    std::size_t size { 0 };
};

// Read without holding a thread: a descriptor on Linux, an overlapped named pipe on Windows.
class Pipe {
public:
    struct Stream;

    explicit Pipe(std::unique_ptr<Stream> stream);
    Pipe(Pipe&&) noexcept;
    Pipe& operator=(Pipe&&) noexcept;
    ~Pipe();

    // Waits for at least one byte and answers what has arrived, up to the buffer's size. A
    // cancellation of the awaiting task ends the read with asio::error::operation_aborted.
    runtime::Task<ReadResult> read_some(std::span<char> buffer);

private:
    std::unique_ptr<Stream> m_stream;
};

}
