#include "jobs/task_group.h"

#include <system_error>
#include <utility>

namespace tarv::jobs {

TaskGroup::~TaskGroup() {
    std::list<Entry> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(tasks_);
    }
    for (Entry& entry : all) entry.thread.request_stop();
    for (Entry& entry : all) entry.thread.join();
}

bool TaskGroup::run(Task task) {
    if (!task) return false;
    std::list<Entry> finished;
    auto done = std::make_shared<bool>(false);
    {
        std::lock_guard lock(mutex_);
        reapFinishedLocked(finished);
        try {
            tasks_.push_back({std::jthread([this, task = std::move(task), done](std::stop_token stop) {
                                  task(stop);
                                  std::lock_guard lock(mutex_);
                                  *done = true;
                              }),
                              done});
        } catch (const std::system_error&) {
            return false;
        }
    }
    // Outside the lock: a task that is returning takes it to mark itself done.
    for (Entry& entry : finished) entry.thread.join();
    return true;
}

void TaskGroup::waitAll() {
    std::list<Entry> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(tasks_);
    }
    for (Entry& entry : all) entry.thread.join();
}

void TaskGroup::reapFinishedLocked(std::list<Entry>& finished) {
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        const auto next = std::next(it);
        if (*it->done) finished.splice(finished.end(), tasks_, it);
        it = next;
    }
}

}  // namespace tarv::jobs
