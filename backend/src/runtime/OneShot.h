#pragma once

#include <runtime/Task.h>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>
#include <memory>

namespace marl::runtime {

// Awaits a value that another thread hands over once through a callback (a dialog's answer,
// say) without holding a worker thread; the coroutine resumes on its own executor. `start` is
// given the callback. A coroutine itself, so `start` lives in its frame while it waits.
template<class T, class Start> Task<T> await_once(Start start)
{
    auto initiate = [&start](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        start([shared](T value) {
            auto executor = asio::get_associated_executor(*shared);
            asio::post(executor,
                [shared, value = std::move(value)]() mutable { std::move (*shared)(std::move(value)); });
        });
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(T)>(
        initiate, asio::use_awaitable);
}

}
