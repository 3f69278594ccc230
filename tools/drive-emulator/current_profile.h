#pragma once
// What the emulator keeps to answer as the drive does today (the "current" profile).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarv::emulator::detail {

struct CurrentTask {
    std::string account, target;
    std::string shareid, uk;
    std::vector<std::string> fsIds;
    int queriesLeft = 1;  // answers "running" this many times before it ends
    bool fails = false;
    bool done = false;
    bool failsAsSuccess = false;  // its failure comes as "success" with a task_errno
};

struct CurrentProfileState {
    bool on = false;
    bool templateVariable = true;  // false: /api/gettemplatevariable is not served
    long long fileLimit = 500;     // files one transfer may hold
    long long asyncAbove = 400;    // a transfer of more files answers with a task
    int taskQueries = 1;
    std::map<std::string, CurrentTask> tasks;
    // Wrong codes per share link, by the second they came: three within a minute ask for a captcha.
    std::map<std::string, std::vector<int64_t>> wrongCodes;
    uint64_t lastTask = 0;
};

}  // namespace tarv::emulator::detail
