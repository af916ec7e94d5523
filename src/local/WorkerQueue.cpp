/*
 * Runs queued jobs on one thread, with one mutex guarding the list and the count. Push adds a job
 * and wakes Work, which takes the front one and runs it with the mutex released, so a long job
 * does not hold up Push or InFlight. Stop sets the flag, empties the list and joins.
 */
#include "local/WorkerQueue.h"

#ifndef __EMSCRIPTEN__

namespace kb {

WorkerQueue::WorkerQueue() : worker_([this] { Work(); }) {}

WorkerQueue::~WorkerQueue() {
    Stop();
}

void WorkerQueue::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    idle_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void WorkerQueue::Push(Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) {
            return;
        }
        jobs_.push_back(std::move(job));
        ++inFlight_;
    }
    wake_.notify_one();
}

bool WorkerQueue::UnlessStopped(const std::function<void()>& step) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) {
        return false;
    }
    // The mutex is held here, which is what makes Stop wait; a step that called Push, InFlight or
    // Stop would deadlock.
    step();
    return true;
}

void WorkerQueue::WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A stop ends the wait too: dropped jobs stay in the count, so it may not reach zero.
    idle_.wait_for(lock, limit, [this] { return inFlight_ == 0 || stop_; });
}

std::size_t WorkerQueue::InFlight() {
    std::lock_guard<std::mutex> lock(mutex_);
    return inFlight_;
}

void WorkerQueue::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (stop_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) {
            return;
        }
        --inFlight_;
        idle_.notify_all();
    }
}

} // namespace kb

#endif
