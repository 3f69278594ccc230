#pragma once

#include <functional>
#include <stop_token>

#include "text/text.h"

namespace tarv::net {

class Network;
struct RequestResult;

// What a job puts around every request its worker thread makes, whichever code makes them
// (both drive protocols, the folder check): the network, the pacing, the stop and a look at
// each ending. Only the thread that made the scope sees it, and only while it lives.
struct RequestScope {
    // The network of every request of the thread that names none of its own; when null, the
    // one of the scope around this one (see networkFor).
    const Network* network = nullptr;
    // Before each request goes out; false leaves it unsent (its result says "cancelled").
    // It may wait, and must return promptly once stop is requested.
    std::function<bool(std::stop_token stop)> beforeSend;
    // Ends every request of the thread that brings no token of its own.
    std::stop_token cancel;
    // Once requested, a request in flight ends at its next progress call (within about a
    // second), and one begun later gets a second in all: the work in hand may finish
    // what is quick and waits for nothing that hangs.
    std::stop_token hurry;
    // After each exchange, with how it ended, whether it was a POST and the answer's body.
    std::function<void(const RequestResult& result, bool post, const Bytes& body)> ended;
};

// Puts a scope in place on the calling thread for its lifetime; the one before comes back
// when it goes.
class ScopedRequests {
  public:
    explicit ScopedRequests(const RequestScope& scope);
    ~ScopedRequests();
    ScopedRequests(const ScopedRequests&) = delete;
    ScopedRequests& operator=(const ScopedRequests&) = delete;

  private:
    const RequestScope* previous_;
    const Network* previousNetwork_;
};

// Names the network of the calling thread's requests that name none of their own, for its
// lifetime, and leaves the thread's scope (pacing, stop, observer) as it is: for work that
// sends its requests plainly, such as a sign-in on a task. The one before comes back when it
// goes.
class ScopedNetwork {
  public:
    explicit ScopedNetwork(const Network& network);
    ~ScopedNetwork();
    ScopedNetwork(const ScopedNetwork&) = delete;
    ScopedNetwork& operator=(const ScopedNetwork&) = delete;

  private:
    const Network* previous_;
};

// The calling thread's scope; null outside one.
const RequestScope* currentRequestScope();
// The network named last on the calling thread, by a ScopedNetwork or a scope that names one,
// of those still in place; null when none is. A scope that paces a protocol's requests and
// names none keeps the network of the work around it.
const Network* currentRequestNetwork();

class Pacer;

// A scope that paces every request with pacer, ends them on stop, and tells the pacer of
// each answer, throttled (as tooFast judges the status and body) or not; seen, when
// given, gets each exchange as well, just before tooFast does.
RequestScope pacedScope(Pacer& pacer, std::stop_token stop,
                        std::function<bool(long status, const Bytes& body)> tooFast,
                        std::function<void(const RequestResult&, bool post, const Bytes& body)> seen = {});

}  // namespace tarv::net
