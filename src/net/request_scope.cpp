#include "net/request_scope.h"

#include <utility>

#include "net/pacer.h"
#include "net/web_request.h"

namespace tarv::net {

namespace {
// Points at a scope owned by a frame further up this thread's stack, never at state of its own.
thread_local const RequestScope* current = nullptr;
thread_local const Network* currentNetwork = nullptr;
}  // namespace

ScopedRequests::ScopedRequests(const RequestScope& scope)
    : previous_(current), previousNetwork_(currentNetwork) {
    current = &scope;
    if (scope.network) currentNetwork = scope.network;
}

ScopedRequests::~ScopedRequests() {
    current = previous_;
    currentNetwork = previousNetwork_;
}

ScopedNetwork::ScopedNetwork(const Network& network) : previous_(currentNetwork) {
    currentNetwork = &network;
}

ScopedNetwork::~ScopedNetwork() {
    currentNetwork = previous_;
}

const RequestScope* currentRequestScope() {
    return current;
}

const Network* currentRequestNetwork() {
    return currentNetwork;
}

RequestScope pacedScope(Pacer& pacer, std::stop_token stop, std::function<bool(long, const Bytes&)> tooFast,
                        std::function<void(const RequestResult&, bool, const Bytes&)> seen) {
    RequestScope scope;
    scope.cancel = stop;
    scope.beforeSend = [&pacer](std::stop_token token) { return pacer.acquire(token); };
    scope.ended = [&pacer, tooFast = std::move(tooFast), seen = std::move(seen)](
                      const RequestResult& result, bool post, const Bytes& body) {
        // seen first: a caller's tooFast may use what its seen read of the same answer.
        if (seen) seen(result, post, body);
        if (tooFast && tooFast(result.status, body))
            pacer.throttled();
        else if (result.error.empty())
            pacer.answered();
    };
    return scope;
}

}  // namespace tarv::net
