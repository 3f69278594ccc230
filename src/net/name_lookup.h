#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "net/request_failure.h"

namespace tarv::net {

// How a name lookup ended: the addresses in libcurl's CURLOPT_RESOLVE form ("+host:port:a,b",
// expiring as libcurl's own entries do), or why there are none.
struct LookupResult {
    Failure failure = Failure::None;
    std::string error;
    std::string resolveEntry;  // empty when the answer was already known or none is needed
};

// An address written as digits (IPv4, or IPv6 with or without brackets): nothing to look up.
bool isAddressLiteral(const std::string& host);

// Looks up host for a connection to port, within limit and until stopNow, which is asked
// every tenth of a second, says so. libcurl's own lookup
// cannot be cut short: it waits for the system resolver, which may take many seconds on a
// dead name server, whatever the connect limit or the caller's stop. So the lookup runs on a
// thread of its own that is left to finish alone when the wait ends first. Answers are kept
// for a little less than libcurl keeps the entries it was given, so a known answer needs no
// entry. An address written as digits needs no lookup.
LookupResult lookUpName(const std::string& host, long port, std::chrono::milliseconds limit,
                        const std::function<bool()>& stopNow);

}  // namespace tarv::net
