#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tarv::jobs {

enum class JobState { Idle, Running, Stopping };

// A job of many workers with one clear end: start() launches the workers, each runs
// until it finds no more work or sees its stop token, and the job is Idle again once the
// last one has returned. The job owns its threads and joins them: the previous run's
// on the next start (they have returned from their work by then), all of them when the
// job is destroyed.
class WorkerJob {
  public:
    using Work = std::function<void(std::stop_token stop)>;

    // changed runs after every change of state, on the thread that made it, with no lock
    // held. It must not wait for another thread that may be starting or stopping this job
    // (a blocking call to the GUI thread, say): post, don't wait.
    explicit WorkerJob(std::function<void()> changed = {});
    ~WorkerJob();
    WorkerJob(const WorkerJob&) = delete;
    WorkerJob& operator=(const WorkerJob&) = delete;

    // Runs work on `workers` threads (at least one) when the job is idle; false otherwise.
    // Returns once the first thread is started; that one starts the rest. A thread that
    // cannot be started counts as a worker that returned at once.
    bool start(int workers, const Work& work);
    // Running → Stopping: every worker's token reports the request. False when idle.
    bool requestStop();
    JobState state() const;
    // Until the job is idle and its end has been announced (tests, and an owner that shuts down).
    void waitUntilIdle() const;

  private:
    // Starts one more worker of the current run (called by its first worker).
    void launch(const Work& work, const std::stop_token& token);
    void workerReturned();

    std::function<void()> changed_;
    mutable std::mutex mutex_;
    mutable std::condition_variable idle_;
    JobState state_ = JobState::Idle;
    bool endAnnounced_ = true;  // the last run's changed() for Idle has returned
    int running_ = 0;
    std::stop_source stop_;
    std::vector<std::jthread> threads_;
};

// A job's figures as one copy taken under their lock, with the job's state beside them.
template <typename Progress>
Progress snapshot(std::mutex& mutex, const Progress& figures, const WorkerJob& job) {
    Progress copy;
    {
        std::lock_guard lock(mutex);
        copy = figures;
    }
    copy.state = job.state();
    return copy;
}

}  // namespace tarv::jobs
