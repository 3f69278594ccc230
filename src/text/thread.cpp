#include "text/thread.h"

#include <system_error>
#include <thread>

namespace tarv {

bool startThread(std::function<void()> routine) {
    if (!routine) return false;
    try {
        std::thread(std::move(routine)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace tarv
