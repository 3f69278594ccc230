// The built-in scenarios and the scenario file reader.

#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "internal.h"

namespace tarv::emulator {

using detail::kFirstShareTime;
using nlohmann::json;

namespace {

// 32 bytes: the demo publisher's seed, so its public key is the same at every start.
const char* kDemoSeed = "tarvororav-demo-publisher-seed!!";

// Shared by both built-in scenarios. The help text of the command-line tool quotes the first name
// and password, so they have to change together.
json demoAccounts() {
    return json::array({
        {{"name", "demo"}, {"password", "demo123"}, {"drive", json::array({"/apps", "/我的资源"})}},
        {{"name", "alice"}, {"password", "alice123"}, {"drive", json::array({"/apps"})}},
    });
}

json demoPublisher() {
    return {{"seed", detail::base64Encode(kDemoSeed)}};
}

}  // namespace

json demoScenario() {
    // A day in milliseconds, the unit of feedTime. It is 64 bits wide because 200 days are
    // 17,280,000,000 ms, more than a 32-bit int holds.
    const int64_t day = 86400000;

    json films = json::array();
    for (int i = 1; i <= 40; ++i) {
        std::string n = std::to_string(i);
        // Ids run from "3100000001" to "3100000040" and are stored as text; the single entries
        // below carry on from 41. Keep new ids distinct from both groups.
        films.push_back({{"shareid", std::to_string(3100000000 + i)},
                         {"title", "纪录片 第" + n + "集.mp4"},
                         {"path", "/纪录片/纪录片 第" + n + "集.mp4"},
                         {"feedTime", kFirstShareTime + i * day},
                         {"size", 1048576 * i}});
    }
    // The title holds double quotes and the path does not, so the two names differ, and the title
    // needs escaping wherever it is put inside quoted text.
    films.push_back({{"shareid", "3100000041"},
                     {"title", "电影 \"导演剪辑版\".mkv"},
                     {"path", "/电影/导演剪辑版.mkv"},
                     {"feedTime", kFirstShareTime + 41 * day}});
    films.push_back({{"shareid", "3100000042"},
                     {"title", "达·芬奇密码.mp4"},
                     {"path", "/电影/达·芬奇密码.mp4"},
                     {"feedTime", kFirstShareTime + 42 * day}});
    // The space and the '@' in this name have to survive being encoded in an address and decoded
    // again.
    films.push_back({{"shareid", "3100000043"},
                     {"title", "a b@c.txt"},
                     {"path", "/杂项/a b@c.txt"},
                     {"feedTime", kFirstShareTime + 43 * day},
                     {"short", "1OpEnLk"}});
    films.push_back({{"shareid", "3100000044"},
                     {"title", "已删除的分享.zip"},
                     {"path", "/杂项/已删除的分享.zip"},
                     {"feedTime", kFirstShareTime + 44 * day},
                     {"deleted", true},
                     {"listed", true}});
    films.push_back({{"shareid", "3100000045"},
                     {"title", "没有编号的记录"},
                     {"path", "/杂项/没有编号的记录.txt"},
                     {"feedTime", kFirstShareTime + 45 * day},
                     {"hideShareid", true}});
    films.push_back({{"shareid", "3100000101"},
                     {"title", "加密资源.rar"},
                     {"path", "/加密/加密资源.rar"},
                     {"feedTime", kFirstShareTime + 50 * day},
                     {"password", "ab12"},
                     {"short", "1AbCdEf"}});
    films.push_back({{"shareid", "3100000102"},
                     {"title", "要验证码的资源.rar"},
                     {"path", "/加密/要验证码的资源.rar"},
                     {"feedTime", kFirstShareTime + 51 * day},
                     {"password", "cd34"},
                     {"vcode", true},
                     {"short", "1VcOdEx"}});

    // Shares the current profile shows its ways with; unlisted, so the share home stays as it was.
    films.push_back({{"shareid", "3100000201"},
                     {"title", "六百二十个文件"},
                     {"path", "/合集/六百二十个文件"},
                     {"feedTime", kFirstShareTime + 52 * day},
                     {"files", 620},
                     {"pageForm", "try"},
                     {"short", "1HeJi620"},
                     {"listed", false}});
    films.push_back({{"shareid", "3100000202"},
                     {"title", "异步转存的合集"},
                     {"path", "/合集/异步"},
                     {"feedTime", kFirstShareTime + 53 * day},
                     {"files", 30},
                     {"async", true},
                     {"short", "1YiBu30"},
                     {"listed", false}});
    films.push_back({{"shareid", "3100000203"},
                     {"title", "加密合集"},
                     {"path", "/合集/加密"},
                     {"feedTime", kFirstShareTime + 54 * day},
                     {"files", 150},
                     {"password", "ef56"},
                     {"short", "1JiaMi150"}});

    // The days start at 101, so these shares are all newer than the films, whose last one is day
    // 54. The search results below name the first of them by its id, 3200000001.
    json books = json::array();
    for (int i = 1; i <= 5; ++i) {
        std::string n = std::to_string(i);
        books.push_back({{"shareid", std::to_string(3200000000 + i)},
                         {"title", "学习资料 " + n + ".pdf"},
                         {"path", "/资料/学习资料 " + n + ".pdf"},
                         {"feedTime", kFirstShareTime + (100 + i) * day}});
    }
    // The short name "1PrIvAt" is repeated in a search result below; change both together.
    json secret = json::array({
        {{"shareid", "3300000001"},
         {"title", "私密文件.7z"},
         {"path", "/私密/私密文件.7z"},
         {"feedTime", kFirstShareTime + 200 * day},
         {"password", "zz99"},
         {"short", "1PrIvAt"}},
    });

    json scenario;
    scenario["accounts"] = demoAccounts();
    // The demo's pages come in every form the drive has served, the newest (no file list)
    // among them; the 620-file share keeps a list on its page.
    size_t form = 0;
    // form runs on across the three lists instead of starting again for each. The films use it 49
    // times, as the 620-file share has its own pageForm, so the first book gets 49 % 4 = 1,
    // "setData", and the private share 54 % 4 = 2, "try". Inserting a share therefore shifts the
    // form of those after it. The loop has to come before the users are assembled, because that
    // step copies the arrays.
    for (json* shares : {&films, &books, &secret})
        for (json& share : *shares)
            if (!share.contains("pageForm"))
                share["pageForm"] =
                    std::array<const char*, 4>{"mset", "setData", "try", "noList"}[form++ % 4];
    scenario["users"] = json::array({
        {{"uk", "1000000001"}, {"name", "影视分享站"}, {"shares", films}},
        {{"uk", "1000000002"}, {"name", "学习资料库"}, {"shares", books}},
        {{"uk", "1000000003"}, {"name", "私密分享"}, {"shares", secret}},
    });
    // The results hold "{base}" literally, since the scenario is built before the server knows its
    // port. The uk values have to match the users above. The uk comes first in one share-home
    // address and last in the other, and the final two results of the first keyword name neither a
    // user nor a share.
    scenario["search"] = json::array({
        {{"keyword", "电影"},
         {"results", json::array({
                         "{base}/share/home?uk=1000000001&from=baidu",
                         "{base}/share/link?shareid=3200000001&uk=1000000002&src=baidu",
                         "{base}/s/1PrIvAt?from=baidu",
                         "{base}/pan/baidu/notice",
                         "{base}/elsewhere/page",
                     })}},
        {{"keyword", "资料"}, {"results", json::array({"{base}/share/home?from=baidu&uk=1000000002"})}},
    });
    // The version appears in the update's name, the first file's name and both texts, so a new
    // number has to be put in all of them.
    scenario["update"] = {
        {"number", "3"},
        {"name", "Tarvororav-0.2.0"},
        {"notes", "转存更快了。<br>修正了网盘搜索。"},
        {"files", json::array({
                      // The new build is named after the update, as the installer expects.
                      {{"name", "Tarvororav-0.2.0"},
                       {"text", "#!/bin/sh\necho 'Tarvororav 0.2.0 (demo update) is installed.'\n"},
                       {"mode", "755"}},
                      {{"name", "README.txt"}, {"text", "Tarvororav 0.2.0 (demo update)\n"}},
                  })},
    };
    scenario["publisher"] = demoPublisher();
    return scenario;
}

// One user with shares numbered from 1, one minute apart. Zero or a negative count gives that user
// an empty list. No search results, update or page forms are set, unlike in the demo.
json largeScenario(int shares) {
    json list = json::array();
    for (int i = 1; i <= shares; ++i) {
        std::string n = std::to_string(i);
        // The cast comes before the multiplication on purpose: from i = 35792 on, i * 60000 no
        // longer fits a 32-bit int.
        list.push_back({{"shareid", std::to_string(4000000000 + i)},
                        {"title", "文件 " + n + ".dat"},
                        {"path", "/大量/文件 " + n + ".dat"},
                        {"feedTime", kFirstShareTime + int64_t(i) * 60000}});
    }
    json scenario;
    scenario["accounts"] = demoAccounts();
    scenario["users"] = json::array({{{"uk", "1000000001"}, {"name", "大量分享"}, {"shares", list}}});
    scenario["publisher"] = demoPublisher();
    return scenario;
}

// Checks only that the file opens and is valid JSON; missing or mistyped fields come to light when
// the emulator is built from the result.
json loadScenario(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read scenario file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    try {
        // Parse errors, an empty file among them, are thrown again as runtime_error with the path
        // in front, so the user learns which file is meant.
        return json::parse(text.str());
    } catch (const json::exception& e) {
        throw std::runtime_error("scenario file " + path + ": " + e.what());
    }
}

}  // namespace tarv::emulator
