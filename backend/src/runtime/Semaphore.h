#pragma once

#include <runtime/Task.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace marl::runtime {

// A counting semaphore for tasks. A task that has to wait holds no thread, and permits go to the
// waiters strictly in the order they asked (a newcomer never overtakes a waiter). Any thread may
// acquire and release. Waiting is not cancellable: an abandoned waiter still takes its turn.
// Destroy it while the executors of its waiters still exist.
class Semaphore {
public:
    // Gives its permit back when destroyed or released; an empty (moved-from) permit gives nothing.
    class Permit {
    public:
        Permit() = default;
        Permit(Permit&& other) noexcept;
        Permit& operator=(Permit&& other) noexcept;
        Permit(Permit const&) = delete;
        Permit& operator=(Permit const&) = delete;
        ~Permit();

        void release();

    private:
        friend class Semaphore;
        explicit Permit(Semaphore& semaphore)
            : m_semaphore(&semaphore)
        {
        }

        Semaphore* m_semaphore { nullptr };
    };

    explicit Semaphore(std::size_t permits);
    ~Semaphore();

    Semaphore(Semaphore const&) = delete;
    Semaphore& operator=(Semaphore const&) = delete;

    Task<Permit> acquire();

    class Waiter;

private:
    void release();

    std::mutex m_mutex;
    std::size_t m_available;
    std::deque<std::unique_ptr<Waiter>> m_waiters;
};

}
