#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tarv::jobs {

// One-off tasks on threads of their own (a search, a sign-in check, a file export), so
// the GUI thread never waits for them. The group owns the threads: it joins the finished
// ones as new tasks come, and asks the rest to stop and joins them when it is destroyed.
class TaskGroup {
  public:
    using Task = std::function<void(std::stop_token stop)>;

    TaskGroup() = default;
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // False when task is empty or no thread could be started.
    bool run(Task task);
    // Until every task started so far has returned.
    void waitAll();

  private:
    struct Entry {
        std::jthread thread;
        std::shared_ptr<bool> done;  // under mutex_
    };
    void reapFinishedLocked(std::list<Entry>& finished);

    std::mutex mutex_;
    std::list<Entry> tasks_;
};

}  // namespace tarv::jobs
