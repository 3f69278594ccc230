#pragma once
// A local stand-in for the cloud drive, the share-search site and the update site.
// One server on 127.0.0.1 serves all three; the program points its drive, search and
// update bases at baseUrl(). Everything it serves comes from a scenario (JSON), and
// every request it receives is logged as it arrived.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarv::emulator {

struct Options {
    std::string host = "127.0.0.1";
    unsigned short port = 0;  // 0: a free port
    bool tls = false;         // HTTPS with a certificate made at start
    int latencyMs = 0;        // added to every answer (overrides the scenario when > 0)
    int jitterMs = 0;         // 0..jitterMs more, at random
    int threads = 4;          // io threads
    unsigned seed = 1;        // of the faults drawn at a rate
    // How the drive answers: "classic", or "current" for the drive as it answers today;
    // empty: the scenario's "profile" (classic when it names none).
    std::string profile;
};

// A token bucket over the requests to paths: perSecond tokens a second, at most burst held.
// A request that finds it empty gets the drive's throttle answer: errno -65 from the
// password check, 132 (risk control) elsewhere. perSecond 0: no limit.
struct RateLimit {
    double perSecond = 0;
    int burst = 1;
    std::vector<std::string> paths{"/share/transfer", "/share/verify"};
};

// After afterTransfers transfer requests, every request to the drive gets the drive's
// blocked-address page (HTTP 403) for seconds; then the count starts again. 0: never.
struct AddressBlock {
    int afterTransfers = 0;
    int seconds = 0;
};

// What the fault and limit layer did so far.
struct FilterCounts {
    int faults = 0;   // requests a fault rule broke
    int limited = 0;  // throttle answers
    int blocked = 0;  // blocked-address answers
};

struct LoggedRequest {
    std::string method, target;
    // Header lines in arrival order, names in their original case.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

class DriveEmulator {
  public:
    // Starts listening and serving at once; throws std::runtime_error when the
    // scenario is malformed or the port cannot be bound.
    static std::unique_ptr<DriveEmulator> start(const nlohmann::json& scenario, const Options& options = {});
    ~DriveEmulator();  // stops and joins its threads

    DriveEmulator(const DriveEmulator&) = delete;
    DriveEmulator& operator=(const DriveEmulator&) = delete;

    std::string baseUrl() const;  // "http://127.0.0.1:PORT" (https with tls)
    unsigned short port() const;
    std::string caFile() const;              // path of the PEM of the CA; empty without tls
    std::string publisherPublicKey() const;  // base64 Ed25519 key of the update publisher

    std::vector<LoggedRequest> log() const;
    void clearLog();
    // Accounts with their drive folders and files, users with their shares.
    nlohmann::json state() const;

    void setLatency(int ms, int jitterMs = 0);
    // kind: "500" (error answer), "drop" (close without answer), "stall" (never answer
    // until the client gives up or the server stops), "" (remove). path is the target
    // without its query ("/share/transfer").
    // "garbage" (a garbled 200 after the site acted) and "lost" (the site acts, the
    // connection closes instead of the answer) too, and any kind at a rate: "500@10%",
    // drawn from the seed. path "*": every path of the drive.
    void setFault(const std::string& path, const std::string& kind);
    void setRateLimit(const RateLimit& limit);
    void setAddressBlock(const AddressBlock& block);
    FilterCounts filterCounts() const;

    // Live scenario edits.
    void addShare(const std::string& uk, const nlohmann::json& share);  // same form as in a scenario
    void setUpdate(const nlohmann::json& update);                       // replaces scenario "update"
    // Replaces the account's drive (folders and files) with an empty root.
    void resetDrive(const std::string& account);

    // The RAR archive the update site serves for the current scenario, and its signature.
    std::string updateArchive() const;
    std::string updateSignature() const;  // 64 raw bytes

    struct Impl;

  private:
    explicit DriveEmulator(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A demo account (user "demo", password "demo123"), a few users with open and protected
// shares, search keywords and an update.
nlohmann::json demoScenario();
// One user (uk "1000000001") with `shares` open shares, plus the demo account.
nlohmann::json largeScenario(int shares);
// Reads a scenario file; throws std::runtime_error on a missing or malformed file.
nlohmann::json loadScenario(const std::string& path);

// Builds a RAR 4.x archive with stored (uncompressed) entries, written as made on Unix.
// Names use '/' or '\\' as separators; modes[i] is the permission bits of file i (0644
// when not given).
std::string makeRar(const std::vector<std::pair<std::string, std::string>>& files,
                    const std::vector<unsigned>& modes = {});

}  // namespace tarv::emulator
