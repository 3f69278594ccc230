#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace tarv::harvest {

// A scenario user with n open shares: "share 1" … "share n", an hour apart.
inline nlohmann::json userWithShares(const std::string& uk, int n, std::int64_t firstShareid = 5000) {
    nlohmann::json shares = nlohmann::json::array();
    for (int i = 1; i <= n; ++i)
        shares.push_back({{"shareid", std::to_string(firstShareid + i)},
                          {"title", "share " + std::to_string(i)},
                          {"feedTime", 1482372000000LL + i * 3600000LL}});
    return {{"uk", uk}, {"shares", shares}};
}

}  // namespace tarv::harvest
