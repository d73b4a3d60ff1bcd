#pragma once

#include <atomic>

namespace marl {

// How many operations (the package managers' streamed runs) are in progress, for any thread: a
// run that would end for another instance must not drop them.
class RunningOperations {
public:
    // Counts one operation for the scope's life.
    class Scope {
    public:
        explicit Scope(std::atomic<int>& count)
            : m_count(&count)
        {
            m_count->fetch_add(1);
        }
        Scope(Scope&& other) noexcept
            : m_count(other.m_count)
        {
            other.m_count = nullptr;
        }
        Scope(Scope const&) = delete;
        Scope& operator=(Scope const&) = delete;
        Scope& operator=(Scope&&) = delete;
        ~Scope()
        {
            if (m_count)
                m_count->fetch_sub(1);
        }

    private:
        std::atomic<int>* m_count;
    };

    Scope begin() { return Scope(m_count); }
    bool any() const { return m_count.load() > 0; }

private:
    std::atomic<int> m_count { 0 };
};

}
