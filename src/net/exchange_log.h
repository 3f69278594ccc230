#pragma once

#include <cstddef>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "text/text.h"

// A log of the program's exchanges that a user can send when the drive changes again: one
// line each, what went where and how it ended, never a cookie, a header, a body, a token or a
// code.
namespace tarv::net {

// One ended exchange, as the transport saw it.
struct ExchangeRecord {
    std::string method;                   // GET, POST
    std::string url;                      // as requested
    std::string cookies;                  // the request's Cookie value: its names are kept out of the line
    long status = 0;                      // HTTP status; 0 when no answer came
    std::optional<long long> driveErrno;  // the answer's errno, where it is a JSON object with one
    std::size_t bytes = 0;                // of the answer's body
    long long milliseconds = 0;
};

// The address as a log line shows it: the path and query without scheme and host, the values
// of bdstoken, sekey, randsk, logid, pwd and of any parameter named like one of the cookies
// replaced by "…".
std::string redactedAddress(const std::string& url, const std::string& cookies = {});

// The errno of a JSON answer's top level, without a library of the drive's.
std::optional<long long> topLevelErrno(const Bytes& body);

// Which worker and row of a job the calling thread's exchanges are for, while it lives.
class ScopedExchangeLabel {
  public:
    ScopedExchangeLabel(std::string worker, std::string row);
    ~ScopedExchangeLabel();
    ScopedExchangeLabel(const ScopedExchangeLabel&) = delete;
    ScopedExchangeLabel& operator=(const ScopedExchangeLabel&) = delete;

  private:
    std::string previousWorker_, previousRow_;
};

// The last lines in memory, and every line in a file when one is named. Safe from many threads.
class ExchangeLog {
  public:
    static constexpr std::size_t kKeptLines = 10000;

    ExchangeLog() = default;
    ExchangeLog(const ExchangeLog&) = delete;
    ExchangeLog& operator=(const ExchangeLog&) = delete;

    // Appends every later line to path as well. False, with why, when it cannot be written.
    bool writeTo(const std::string& path, std::string& error);

    // "time\tworker\trow\tmethod\taddress\tstatus\terrno\tbytes\tms", with the calling thread's
    // label ("-" outside a job) and the local time to the millisecond.
    void record(const ExchangeRecord& exchange);
    std::vector<std::string> lines() const;
    // The lines in memory into path, one a line: how many; nothing, with why, when it cannot
    // be written.
    std::optional<std::size_t> save(const std::string& path, std::string& error) const;

  private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    std::ofstream file_;
};

}  // namespace tarv::net
