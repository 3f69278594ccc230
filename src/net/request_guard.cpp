#include "net/request_guard.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tarv::net {

namespace {

thread_local bool requestsForbidden = false;
std::atomic<int> forbiddenRequests{0};

}  // namespace

void forbidRequestsOnThisThread() {
    requestsForbidden = true;
}

int forbiddenRequestCount() {
    return forbiddenRequests.load();
}

bool admitRequestOnThisThread() {
    if (!requestsForbidden) return true;
    forbiddenRequests.fetch_add(1);
#ifndef NDEBUG
    std::fputs("tarvororav: a network request on a thread that must not make any (the GUI thread)\n", stderr);
    std::abort();
#endif
    return false;
}

}  // namespace tarv::net
