#pragma once

#include <functional>
#include <string>
#include <utility>

namespace marl::commands {

// How a call ended: a success carries its JSON text, a failure one text for the user.
struct Answer {
    bool ok { false };
    std::string body;

    bool operator==(Answer const&) const = default;
};

// The one-shot channel through which a call is answered. Move-only; answering twice is
// impossible, and a resolver destroyed unanswered (a dropped task, an escaped exception)
// still answers, so the page's promise always settles.
class Resolver {
public:
    using Deliver = std::function<void(Answer)>;

    Resolver() = default;
    explicit Resolver(Deliver deliver)
        : m_deliver(std::move(deliver))
    {
    }
    Resolver(Resolver&& other) noexcept
        : m_deliver(std::exchange(other.m_deliver, nullptr))
    {
    }
    Resolver& operator=(Resolver&& other) noexcept
    {
        if (this != &other) {
            abandon();
            m_deliver = std::exchange(other.m_deliver, nullptr);
        }
        return *this;
    }
    Resolver(Resolver const&) = delete;
    Resolver& operator=(Resolver const&) = delete;
    ~Resolver() { abandon(); }

    void resolve(std::string json) { deliver({ true, std::move(json) }); }
    void reject(std::string message) { deliver({ false, std::move(message) }); }
    bool answered() const { return !m_deliver; }

private:
    void deliver(Answer answer)
    {
        if (auto deliver = std::exchange(m_deliver, nullptr))
            deliver(std::move(answer));
    }
    void abandon()
    {
        if (m_deliver)
            reject("internal error: the command ended without an answer");
    }

    Deliver m_deliver;
};

}
