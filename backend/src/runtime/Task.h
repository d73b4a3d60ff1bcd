#pragma once

// The one header through which Asio's coroutine types reach the rest of the program.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace marl::runtime {

template<class T> using Task = asio::awaitable<T>;

using Executor = asio::any_io_executor;

}
