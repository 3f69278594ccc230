// The drive's /share/set, for both profiles: a signed-in account shares one entry of its own
// drive with a code and an expiry, and the link it gets back opens and transfers like any
// other share's.
#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "internal.h"

namespace tarv::emulator::detail {

namespace {

// The sharer of an account's own shares: one user per account, beyond every scenario's uk.
std::string ownUk(size_t account) {
    return std::to_string(1900000000ull + account);
}

bool isCode(const std::string& code) {
    return code.size() == 4 && std::all_of(code.begin(), code.end(), [](unsigned char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
}

}  // namespace

Response Site::shareSet(const Request& r) {
    Account* a = accountOf(r);
    if (!a || r.queryValue("bdstoken") != a->bdstoken) return errnoResponse(-6, ++counter_);
    std::string period, pwd, fids;
    for (const auto& [k, v] : parsePairs(r.body, '&', true)) {
        if (k == "period") period = v;
        if (k == "pwd") pwd = v;
        if (k == "fid_list") fids = v;
    }
    if (period != "0" && period != "1" && period != "7" && period != "30" && period != "365")
        return errnoResponse(2, ++counter_);
    if (!isCode(pwd)) return errnoResponse(-9, ++counter_);
    const nlohmann::json ids = nlohmann::json::parse(fids, nullptr, false);
    if (!ids.is_array() || ids.size() != 1 || !ids[0].is_number_unsigned())
        return errnoResponse(2, ++counter_);
    const uint64_t fsId = ids[0].get<uint64_t>();
    const auto entry = std::find_if(a->drive.begin(), a->drive.end(),
                                    [fsId](const auto& e) { return e.second.fsId == fsId; });
    // 115: the drive's "this file may not be shared", for an id the account does not hold.
    if (entry == a->drive.end()) return errnoResponse(115, ++counter_);

    const std::string uk = ownUk(static_cast<size_t>(a - accounts_.data()));
    auto user = userIndex_.find(uk);
    if (user == userIndex_.end()) {
        user = userIndex_.emplace(uk, users_.size()).first;
        users_.push_back(User{uk, a->name, {}, {}});
    }
    const nlohmann::json share = {{"title", baseName(entry->first)},
                                  {"path", entry->first},
                                  {"size", entry->second.size},
                                  {"password", pwd},
                                  {"listed", false}};
    Share made = parseShare(uk, share);
    const std::string link = r.base() + "/s/" + made.shortCode;
    const std::string shareid = made.shareid;
    addUserShare(user->second, std::move(made));
    nlohmann::ordered_json answer;
    answer["errno"] = 0;
    answer["shareid"] = std::stoull(shareid);
    answer["link"] = link;
    answer["shorturl"] = link;
    answer["period"] = std::stoi(period);
    answer["request_id"] = ++counter_;
    return ojsonAnswer(answer);
}

}  // namespace tarv::emulator::detail
