// drive-emulator: runs the local stand-in for the drive, the share-search site and the
// update site until it is stopped with Ctrl+C (SIGINT) or SIGTERM.

#include <pthread.h>

#include <csignal>
#include <iostream>
#include <string>

#include "emulator.h"

namespace {

// The text that usage prints after its message and that --help prints alone. It repeats values the
// code sets elsewhere, such as the default scenario, the list of fault kinds and the demo sign-in,
// so a change to one of those has to be made here as well.
const char* kHelp =
    "Usage: drive-emulator [--scenario FILE|demo|large:N] [--port N] [--tls]\n"
    "                      [--latency-ms N] [--jitter-ms N] [--fault PATH=KIND[@P%]]... [--seed N]\n"
    "                      [--rate-limit PER_SECOND/BURST] [--block-after N:SECONDS] [--threads N]\n"
    "                      [--profile classic|current]\n"
    "       drive-emulator --print-scenario demo|large:N\n"
    "\n"
    "A local stand-in for the cloud drive, the share-search site (/s.php) and the update\n"
    "site (/ver.txt, /download/...), all on one address of 127.0.0.1.\n"
    "\n"
    "  --scenario FILE   scenario as JSON; 'demo' (the default) is the built-in demo,\n"
    "                    'large:N' one user with N shares\n"
    "  --port N          port to listen on (default: a free one)\n"
    "  --tls             serve HTTPS with a certificate made at start; the CA file is printed\n"
    "  --latency-ms N    answer N milliseconds after each request arrived\n"
    "  --jitter-ms N     and by up to N more, at random\n"
    "  --fault PATH=KIND answer PATH (e.g. /share/transfer, or * for every path) with KIND:\n"
    "                    500, drop, stall (before the drive acts), garbage (a garbled 200) or\n"
    "                    lost (the connection closes instead of the answer) after it acted,\n"
    "                    or mixed (one of those at random);\n"
    "                    KIND@10% breaks one request in ten, drawn from --seed (default 1)\n"
    "  --rate-limit R/B  a token bucket of R requests a second, B at once, over the transfer\n"
    "                    and the password check: past it they answer errno 132 (-65 for the check)\n"
    "  --block-after N:S after N transfers every request gets the blocked-address page for S\n"
    "                    seconds\n"
    "  --threads N       io threads (default 4)\n"
    "  --profile NAME    classic (the default) or current: the drive as it answers today\n"
    "                    (fsidlist transfers, surl unlock, share listing, file limit,\n"
    "                    asynchronous tasks); overrides the scenario's \"profile\"\n"
    "  --print-scenario  write the named built-in scenario as JSON to stdout and exit\n"
    "\n"
    "It prints its base address (use it for the drive, search and update bases of the\n"
    "program's settings), the CA file with --tls, and the update publisher's key.\n"
    "Demo sign-in: user demo, password demo123.\n";

// Turns a scenario name into JSON: "demo", then the prefix "large:", and whatever is left is taken
// as a file path. rfind with position 0 tests only the start of the name, so "large:500" gives
// substr(6) = "500" and 500 shares. std::stoi throws when no number follows; both callers sit
// inside a try block.
nlohmann::json builtIn(const std::string& name) {
    if (name == "demo") return tarv::emulator::demoScenario();
    if (name.rfind("large:", 0) == 0) return tarv::emulator::largeScenario(std::stoi(name.substr(6)));
    return tarv::emulator::loadScenario(name);
}

// Returns 2, so a script can tell a bad command line from a failed start, which returns 1. The
// text goes to stderr because stdout carries the scenario JSON or the addresses.
int usage(const std::string& message) {
    std::cerr << "drive-emulator: " << message << "\n\n" << kHelp;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenarioName = "demo";
    tarv::emulator::Options options;
    // Collected first and applied once the emulator exists, in command-line order, so a later
    // --fault for the same path replaces the earlier one. The kind stays plain text here; setFault
    // parses it.
    std::vector<std::pair<std::string, std::string>> faults;
    tarv::emulator::RateLimit limit;
    tarv::emulator::AddressBlock block;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            // Captures i by reference and moves it on, so the loop's own ++i then steps past the
            // value. With "--port 8080" as arguments 1 and 2, i is 2 after the call and 3 on the
            // next round.
            auto value = [&]() -> std::string {
                if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
                return argv[++i];
            };
            if (arg == "--help" || arg == "-h") {
                std::cout << kHelp;
                return 0;
            } else if (arg == "--scenario") {
                scenarioName = value();
            } else if (arg == "--print-scenario") {
                // Ends the program at once: options after this one are not read, and no port is
                // opened.
                std::cout << builtIn(value()).dump(2) << "\n";
                return 0;
            } else if (arg == "--port") {
                // Read as an int so the range can be checked before narrowing; cast straight to
                // unsigned short, 70000 would wrap to 4464. Port 0 passes and lets the system pick
                // a free one.
                int port = std::stoi(value());
                if (port < 0 || port > 65535) throw std::invalid_argument("port out of range");
                options.port = static_cast<unsigned short>(port);
            } else if (arg == "--tls") {
                options.tls = true;
            } else if (arg == "--latency-ms") {
                options.latencyMs = std::stoi(value());
            } else if (arg == "--jitter-ms") {
                options.jitterMs = std::stoi(value());
            } else if (arg == "--profile") {
                options.profile = value();
                if (options.profile != "classic" && options.profile != "current")
                    throw std::invalid_argument("--profile is classic or current");
            } else if (arg == "--threads") {
                options.threads = std::stoi(value());
            } else if (arg == "--seed") {
                options.seed = static_cast<unsigned>(std::stoul(value()));
            } else if (arg == "--rate-limit") {
                // "0.5/3" splits at the slash into half a request a second, with three at once.
                // The rate may be a fraction, the burst is a whole number.
                const std::string v = value();
                const size_t slash = v.find('/');
                if (slash == std::string::npos)
                    throw std::invalid_argument("--rate-limit wants PER_SECOND/BURST");
                limit.perSecond = std::stod(v.substr(0, slash));
                limit.burst = std::stoi(v.substr(slash + 1));
            } else if (arg == "--block-after") {
                const std::string v = value();
                const size_t colon = v.find(':');
                if (colon == std::string::npos) throw std::invalid_argument("--block-after wants N:SECONDS");
                block.afterTransfers = std::stoi(v.substr(0, colon));
                block.seconds = std::stoi(v.substr(colon + 1));
            } else if (arg == "--fault") {
                std::string f = value();
                // The first '=' divides path and kind, so "/share/transfer=500@10%" gives
                // "/share/transfer" and "500@10%".
                size_t eq = f.find('=');
                if (eq == std::string::npos) throw std::invalid_argument("--fault wants PATH=KIND");
                faults.emplace_back(f.substr(0, eq), f.substr(eq + 1));
            } else {
                return usage("unknown argument " + arg);
            }
        }
    } catch (const std::exception& e) {
        // The number conversions throw as well as the checks above, so text that is not a number
        // ends here too.
        return usage(e.what());
    }

    // Block the stop signals before any thread starts, so only sigwait below sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // A new thread inherits the mask of the thread that creates it, so the io threads made inside
    // start keep both signals blocked. Left unblocked, a signal would end the process by its
    // default action, and the destructor that removes the CA file would not run.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    std::unique_ptr<tarv::emulator::DriveEmulator> emulator;
    try {
        // The scenario is built here, not while parsing, so only the last --scenario counts, and
        // an unreadable file gives exit code 1 without the help text.
        emulator = tarv::emulator::DriveEmulator::start(builtIn(scenarioName), options);
        for (const auto& [path, kind] : faults) emulator->setFault(path, kind);
        if (limit.perSecond > 0) emulator->setRateLimit(limit);
        if (block.afterTransfers > 0) emulator->setAddressBlock(block);
    } catch (const std::exception& e) {
        std::cerr << "drive-emulator: " << e.what() << "\n";
        return 1;
    }
    std::cout << "base: " << emulator->baseUrl() << "\n";
    if (options.tls) std::cout << "ca-file: " << emulator->caFile() << "\n";
    // The flush matters when stdout is a pipe: the program now sleeps in sigwait, and a script
    // waiting for the address would otherwise not see it.
    std::cout << "publisher-key: " << emulator->publisherPublicKey() << "\n" << std::flush;

    int signal = 0;
    // A signal that came earlier is still pending because it is blocked, so this returns at once
    // in that case. Returning from main then destroys the emulator, which stops its threads.
    sigwait(&stop, &signal);
    std::cout << "stopping\n";
    return 0;
}
