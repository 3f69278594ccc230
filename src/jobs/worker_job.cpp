#include "jobs/worker_job.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace tarv::jobs {

WorkerJob::WorkerJob(std::function<void()> changed) : changed_(std::move(changed)) {}

WorkerJob::~WorkerJob() {
    {
        std::lock_guard lock(mutex_);
        stop_.request_stop();
    }
    // Joined outside the lock: a returning worker takes it. The first worker may still be
    // starting the others, which it adds meanwhile, so this repeats until none is left.
    for (;;) {
        std::vector<std::jthread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        if (threads.empty()) break;
        for (std::jthread& thread : threads) thread.join();
    }
}

bool WorkerJob::start(int workers, const Work& work) {
    workers = std::max(workers, 1);
    std::vector<std::jthread> previous;
    std::stop_token token;
    {
        std::lock_guard lock(mutex_);
        if (state_ != JobState::Idle) return false;
        state_ = JobState::Running;
        endAnnounced_ = false;
        running_ = workers;
        stop_ = std::stop_source();
        token = stop_.get_token();
        previous.swap(threads_);
    }
    if (changed_) changed_();

    // One thread is started here; it starts the others before it works itself, so the
    // caller (the GUI thread's start click) does not wait for hundreds of thread creations,
    // nor for the last run's threads to end: each of those has returned from its work and
    // counted itself out, only its exit is left, and the first worker joins them.
    try {
        std::jthread first([this, workers, work, token, ended = std::move(previous)]() mutable {
            for (std::jthread& thread : ended) thread.join();
            for (int i = 1; i < workers; ++i) launch(work, token);
            work(token);
            workerReturned();
        });
        std::lock_guard lock(mutex_);
        threads_.push_back(std::move(first));
    } catch (const std::system_error&) {
        for (int i = 0; i < workers; ++i) workerReturned();
    }
    return true;
}

void WorkerJob::launch(const Work& work, const std::stop_token& token) {
    try {
        std::jthread thread([this, work, token] {
            work(token);
            workerReturned();
        });
        std::lock_guard lock(mutex_);
        threads_.push_back(std::move(thread));
    } catch (const std::system_error&) {
        workerReturned();
    }
}

bool WorkerJob::requestStop() {
    {
        std::lock_guard lock(mutex_);
        if (state_ == JobState::Idle) return false;
        stop_.request_stop();
        if (state_ == JobState::Stopping) return true;
        state_ = JobState::Stopping;
    }
    if (changed_) changed_();
    return true;
}

JobState WorkerJob::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void WorkerJob::waitUntilIdle() const {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return state_ == JobState::Idle && endAnnounced_; });
}

void WorkerJob::workerReturned() {
    {
        std::lock_guard lock(mutex_);
        if (--running_ > 0) return;
        state_ = JobState::Idle;
    }
    if (changed_) changed_();
    {
        std::lock_guard lock(mutex_);
        // A new run may have started inside changed(); its own end is announced later.
        if (state_ == JobState::Idle) endAnnounced_ = true;
    }
    idle_.notify_all();
}

}  // namespace tarv::jobs
