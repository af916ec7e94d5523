#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kb {

// One worker thread that runs jobs one after another, in the order they were pushed. Stopping it
// drops the jobs not started, tells the one in progress through `stopping()` (a long transfer
// polls it to end early), and joins the thread: once Stop returns, no job runs or will start.
class WorkerQueue {
  public:
    using Job = std::function<void()>;

    WorkerQueue();
    ~WorkerQueue();
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    void Push(Job job);
    // Owners call it first in their destructor, so that a running job never sees their members
    // already gone. Calling it again does nothing.
    void Stop();

    const std::atomic<bool>& stopping() const { return stop_; }
    // Runs `step` unless stopping, as one step with Stop: a stop asked meanwhile waits for it.
    // False when it did not run.
    bool UnlessStopped(const std::function<void()>& step);

    // Blocks until every job pushed so far has finished, at most `limit`.
    void WaitIdle(std::chrono::milliseconds limit);
    // Jobs pushed and not finished yet.
    std::size_t InFlight();

  private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Job> jobs_;
    std::size_t inFlight_ = 0;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

} // namespace kb
