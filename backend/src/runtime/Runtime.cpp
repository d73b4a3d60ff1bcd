/*
 * Runs tasks on threads that share one io_context and keeps blocking work on a second pool. The
 * constructor registers that pool with the io_context as a service, so code holding only an
 * executor finds it through blocking_executor_of. A context without the registration gets a
 * one-thread pool at its first lookup.
 */
#include <runtime/Runtime.h>

#include <runtime/Spawn.h>

#include <algorithm>

namespace marl::runtime {

std::size_t Runtime::default_worker_count()
{
    // hardware_concurrency() may answer 0 when the count is unknown; that gives 2 as well.
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

Runtime::Runtime(std::size_t worker_threads, std::size_t blocking_threads)
    : m_workers(static_cast<int>(std::max<std::size_t>(1, worker_threads)))
    , m_keep_running(asio::make_work_guard(m_workers))
    , m_blocking(std::max<std::size_t>(1, blocking_threads))
{
    // Registered before any worker starts: an earlier lookup would create the fallback pool, and
    // add_service would then throw. The context owns the service.
    asio::add_service(m_workers, new BlockingPool(m_workers, blocking_executor()));
    auto count = std::max<std::size_t>(1, worker_threads);
    m_worker_threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        m_worker_threads.emplace_back([this] { run_worker(); });
}

void Runtime::run_worker()
{
    // A handler that throws is a bug; the thread reports it and goes on serving the others.
    for (;;) {
        try {
            m_workers.run();
            // The work guard keeps run() from returning while idle, so a normal return means the
            // context was stopped.
            return;
        } catch (...) {
            report_task_exception(std::current_exception());
        }
    }
}

Runtime::~Runtime()
{
    m_keep_running.reset();
    m_workers.stop();
    for (auto& thread : m_worker_threads)
        thread.join();
    m_blocking.stop();
    m_blocking.join();
}

Executor Runtime::executor()
{
    return m_workers.get_executor();
}

Executor Runtime::blocking_executor()
{
    return m_blocking.get_executor();
}

asio::execution_context::id BlockingPool::id;

BlockingPool::BlockingPool(asio::execution_context& context)
    : asio::execution_context::service(context)
    , m_own_pool(std::in_place, 1)
    , m_executor(m_own_pool->get_executor())
{
}

BlockingPool::BlockingPool(asio::execution_context& context, Executor blocking)
    : asio::execution_context::service(context)
    , m_executor(std::move(blocking))
{
}

BlockingPool::~BlockingPool()
{
    // A borrowed executor's pool is left to its owner.
    if (m_own_pool)
        m_own_pool->join();
}

Executor blocking_executor_of(Executor const& executor)
{
    auto& context = asio::query(executor, asio::execution::context);
    return asio::use_service<BlockingPool>(context).executor();
}

}
