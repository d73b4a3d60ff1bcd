#include <runtime/Semaphore.h>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <utility>

namespace marl::runtime {

// A suspended acquire: the handler that resumes its task.
class Semaphore::Waiter {
public:
    virtual ~Waiter() = default;
    virtual void resume() = 0;
};

namespace {

template<class Handler> class HandlerWaiter final : public Semaphore::Waiter {
public:
    explicit HandlerWaiter(Handler handler)
        : m_handler(std::move(handler))
    {
    }

    // Resumes the task on its own executor, never inside the releasing call.
    void resume() override
    {
        auto executor = asio::get_associated_executor(m_handler);
        asio::post(executor, std::move(m_handler));
    }

private:
    Handler m_handler;
};

}

Semaphore::Permit::Permit(Permit&& other) noexcept
    : m_semaphore(std::exchange(other.m_semaphore, nullptr))
{
}

Semaphore::Permit& Semaphore::Permit::operator=(Permit&& other) noexcept
{
    if (this != &other) {
        release();
        m_semaphore = std::exchange(other.m_semaphore, nullptr);
    }
    return *this;
}

Semaphore::Permit::~Permit()
{
    release();
}

void Semaphore::Permit::release()
{
    if (auto* semaphore = std::exchange(m_semaphore, nullptr))
        semaphore->release();
}

Semaphore::Semaphore(std::size_t permits)
    : m_available(permits)
{
}

Semaphore::~Semaphore() = default;

Task<Semaphore::Permit> Semaphore::acquire()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_waiters.empty() && m_available > 0) {
            --m_available;
            co_return Permit(*this);
        }
    }
    // A named local: g++ 12 destroys a closure that is a temporary of a co_await expression twice.
    auto initiation = [this](auto handler) {
        std::unique_lock lock(m_mutex);
        // A permit may have come back since the first look.
        if (m_waiters.empty() && m_available > 0) {
            --m_available;
            lock.unlock();
            HandlerWaiter<decltype(handler)>(std::move(handler)).resume();
            return;
        }
        m_waiters.push_back(std::make_unique<HandlerWaiter<decltype(handler)>>(std::move(handler)));
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        std::move(initiation), asio::use_awaitable);
    // A releasing task handed its permit straight to this waiter.
    co_return Permit(*this);
}

void Semaphore::release()
{
    std::unique_ptr<Waiter> next;
    {
        std::lock_guard lock(m_mutex);
        if (m_waiters.empty()) {
            ++m_available;
            return;
        }
        next = std::move(m_waiters.front());
        m_waiters.pop_front();
    }
    next->resume();
}

}
