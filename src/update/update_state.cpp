#include "update/update_state.h"

#include <mutex>
#include <system_error>

namespace tarv::update {

namespace {

struct State {
    std::mutex mutex;
    Text versionText;
    Text updateName;
    int updateComplete = 0;
    std::filesystem::path programPath;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

Text versionText() {
    std::lock_guard lock(state().mutex);
    return state().versionText;
}

void setVersionText(const Text& text) {
    std::lock_guard lock(state().mutex);
    state().versionText = text;
}

Text updateName() {
    std::lock_guard lock(state().mutex);
    return state().updateName;
}

void setUpdateName(const Text& name) {
    std::lock_guard lock(state().mutex);
    state().updateName = name;
}

int updateComplete() {
    std::lock_guard lock(state().mutex);
    return state().updateComplete;
}

void setUpdateComplete(int complete) {
    std::lock_guard lock(state().mutex);
    state().updateComplete = complete;
}

std::filesystem::path programPath() {
    {
        std::lock_guard lock(state().mutex);
        if (!state().programPath.empty()) return state().programPath;
    }
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

std::filesystem::path programDirectory() {
    return programPath().parent_path();
}

void setProgramPath(const std::filesystem::path& path) {
    std::lock_guard lock(state().mutex);
    state().programPath = path;
}

}  // namespace tarv::update
