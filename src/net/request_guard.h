#pragma once

namespace tarv::net {

// Marks the calling thread as one that must never wait on the network: the program's GUI
// thread calls it at start-up, so that a request made there by mistake cannot freeze the
// windows. A request on a marked thread touches no network and gives an empty result; in
// builds with assertions it also ends the program with a message on stderr.
void forbidRequestsOnThisThread();
// How many requests marked threads have attempted.
int forbiddenRequestCount();

// True when the calling thread may make a request; otherwise counts the attempt (and, in
// builds with assertions, aborts). Every exchange asks before it starts.
bool admitRequestOnThisThread();

}  // namespace tarv::net
