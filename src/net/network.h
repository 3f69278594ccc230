#pragma once

#include <string>

namespace tarv::net {

class ExchangeLog;

// The limits that apply when the caller sets none, so a dead server cannot hold
// a worker for ever. Tests shorten them.
struct NetworkLimits {
    long connectMs = 20000;  // name resolution and connect
    // Fewer than lowSpeedBytes a second for this long ends the exchange: a server that
    // trickles a byte now and then holds a worker no longer than a silent one.
    long stallSeconds = 30;
    long overallMs = 300000;  // the whole exchange, redirects included
    long lowSpeedBytes = 100;
};

// What a Network is made of.
struct NetworkSettings {
    // Extra PEM certificates to trust besides the system's; empty: the system's alone.
    std::string caFile{};
    // Empty for the environment's http_proxy, https_proxy, no_proxy and ALL_PROXY, as curl
    // reads them; "none" for none; otherwise the proxy's address (http://user:pass@host:port,
    // socks5h://host:port …).
    std::string proxy{};
    NetworkLimits limits{};
    // Where every exchange made with it is written, one line each; none when null. It must
    // outlive the network.
    ExchangeLog* log = nullptr;
};

// The settings every exchange made with it shares: whom to trust, which proxy to take, how
// long to wait. It does not change once made, so requests on any thread read it without a
// lock; whoever wants other settings makes another. It must outlive the requests made with it.
//
// libcurl keeps the certificate store it built from a bundle file for the next connections,
// but only for a file, not a blob, and only when no CA folder is named: without that cache
// every new TLS connection read the whole system bundle again. So an extra CA file is joined
// with the system's bundle into a file of the network's own, made with it and removed with it.
class Network {
  public:
    explicit Network(NetworkSettings settings = {});
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    const std::string& caFile() const { return settings_.caFile; }
    const std::string& proxy() const { return settings_.proxy; }
    const NetworkLimits& limits() const { return settings_.limits; }
    ExchangeLog* log() const { return settings_.log; }
    // The system's certificates followed by caFile's, as one file; empty without a caFile or
    // when it could not be read or the bundle not written: the system's alone are trusted then.
    const std::string& caBundleFile() const { return bundleFile_; }

    // The network of default settings (the system's certificates, the environment's proxy,
    // the default limits), for a request that names none.
    static const Network& defaults();

  private:
    NetworkSettings settings_;
    std::string bundleFile_;
};

// The network a request takes: given when it is one, else the one the calling thread's
// RequestScope names (request_scope.h), else Network::defaults().
const Network& networkFor(const Network* given);

}  // namespace tarv::net
