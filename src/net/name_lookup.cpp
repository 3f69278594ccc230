#include "net/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace tarv::net {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl keeps an entry it was given for its DNS cache's 60 seconds.
constexpr auto kKeptFor = std::chrono::seconds(50);
constexpr auto kStopCheck = std::chrono::milliseconds(100);

struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::string addresses;  // "a,[b]", empty when the name did not resolve
};

std::mutex knownMutex;
std::map<std::string, Clock::time_point> known;  // host:port → until when libcurl holds it

}  // namespace

bool isAddressLiteral(const std::string& host) {
    if (host.starts_with('[')) return true;
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

namespace {

void lookUp(const std::shared_ptr<Pending>& pending, const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string addresses;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0) {
        std::set<std::string> seen;
        for (const addrinfo* a = list; a; a = a->ai_next) {
            char text[INET6_ADDRSTRLEN] = {};
            const void* raw =
                a->ai_family == AF_INET
                    ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr)
                    : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr);
            if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
                !inet_ntop(a->ai_family, raw, text, sizeof text))
                continue;
            const std::string address = a->ai_family == AF_INET6 ? "[" + std::string(text) + "]" : text;
            if (!seen.insert(address).second) continue;
            if (!addresses.empty()) addresses += ',';
            addresses += address;
        }
        freeaddrinfo(list);
    }
    std::lock_guard lock(pending->mutex);
    pending->addresses = std::move(addresses);
    pending->finished = true;
    pending->done.notify_all();
}

}  // namespace

LookupResult lookUpName(const std::string& host, long port, std::chrono::milliseconds limit,
                        const std::function<bool()>& stopNow) {
    if (host.empty() || isAddressLiteral(host)) return {};
    const std::string key = host + ":" + std::to_string(port);
    {
        std::lock_guard lock(knownMutex);
        if (const auto found = known.find(key); found != known.end() && found->second > Clock::now())
            return {};
    }
    auto pending = std::make_shared<Pending>();
    try {
        std::thread([pending, host] { lookUp(pending, host); }).detach();
    } catch (const std::system_error&) {
        return {};  // libcurl looks the name up itself
    }
    const auto deadline = Clock::now() + limit;
    std::unique_lock lock(pending->mutex);
    while (!pending->finished) {
        if (stopNow && stopNow()) return {Failure::Stopped, "cancelled", {}};
        const auto now = Clock::now();
        if (now >= deadline)
            return {Failure::Resolve,
                    "Resolving timed out after " + std::to_string(limit.count()) + " milliseconds",
                    {}};
        pending->done.wait_for(lock, std::min<Clock::duration>(kStopCheck, deadline - now));
    }
    if (pending->addresses.empty()) return {Failure::Resolve, "Could not resolve host: " + host, {}};
    {
        std::lock_guard knownLock(knownMutex);
        known[key] = Clock::now() + kKeptFor;
    }
    return {Failure::None, {}, "+" + key + ":" + pending->addresses};
}

}  // namespace tarv::net
