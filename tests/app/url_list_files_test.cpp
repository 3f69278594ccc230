/*
 * Exercises the export, import and pasting of share links, and the export of the diagnostic log,
 * on a real Context over a fake Ui and a scratch folder. A test queues the path its file dialog
 * will return in ui.dialogPaths, calls the function, then compares the file, the rows, the caption
 * and the message boxes. writeUrlList, readUrlList and appendPastedLinks finish before they
 * return, so their results are checked at once. The menu entries importUrls, exportUrls and
 * pasteLinks work on threads, so their results are polled with waitFor. Import and paste from the
 * menu also need a signed-in account, which the fixture provides.
 */
#include "app/url_list_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/context.h"
#include "app/exchange_log_export.h"
#include "drive/share_link_reader.h"
#include "net/cookie_store.h"
#include "platform/settings.h"
#include "platform/share_list.h"
#include "session/account.h"
#include "support/fake_ui.h"
#include "text/encoding.h"

namespace tarv::app {
namespace {

using platform::Window;

// A cookie store that answers every query with nothing and drops what it is given, so the account
// has just the cookies a test sets on it.
class NoCookies final : public net::CookieStore {
  public:
    Text scriptCookies(const Text&) override { return {}; }
    Text allCookies(const Text&) override { return {}; }
    void setCookie(const Text&, const Text&, const Text&) override {}
};

// Gives each test an empty folder, a signed-in account and a thread count of 10.
class UrlListFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time in separate
        // processes out of each other's files.
        dir = std::filesystem::temp_directory_path() /
              ("tarv_url_lists_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        // BDUSS is the cookie that counts as signed in. The tests of the refusal replace it with
        // BAIDUID alone.
        context.account.setCookies("BDUSS=signed-in");
        // Ten is more than the number of lines in most imports here, so the drop to 1 thread can
        // be seen.
        ui.setText(Window::Main, "编辑框_线程", "10");
    }
    void TearDown() override {
        context.account.setCookies({});
        std::filesystem::remove_all(dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    void writeFile(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the code under test opens it. Binary mode keeps the line ends as given.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    // A file that does not exist reads as an empty string, which lets a test poll for a file that
    // a thread has yet to create.
    std::string readFile(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void addRows(const std::vector<Text>& links) {
        // The link is the fourth cell, read back elsewhere as row[3]. The other cells are filler
        // that an export must not write.
        for (const Text& link : links) context.rows.append({Text{}, "title", "2023-12-22", link, "status"});
    }
    // Flattens each row to six texts, the five cells and the check mark, so that whole tables can
    // be compared with ==.
    std::vector<std::vector<Text>> rows() {
        std::vector<std::vector<Text>> cells;
        for (const auto& row : context.rows.snapshot())
            cells.push_back({row.cells[0], row.cells[1], row.cells[2], row.cells[3], row.cells[4],
                             row.checked ? "checked" : ""});
        return cells;
    }

    std::filesystem::path dir;
    testing::FakeUi ui;
    NoCookies cookies;
    platform::Settings settings;
    // Declared last because it is built from the three members above. It is also destroyed before
    // them.
    Context context{ui, cookies, settings};
};

// The rows go out as they stand: the empty link becomes a blank line, and the repeated one is
// written twice.
TEST_F(UrlListFilesTest, ExportWritesEveryLinkWithCrLf) {
    addRows({"https://pan.baidu.com/s/1a", "", "https://pan.baidu.com/s/1a"});
    // One row of three is checked and all three are still written, so the check mark does not
    // select what is exported.
    context.rows.setChecked(0, true);
    ui.dialogPaths.push_back(path("out.txt"));
    writeUrlList(context);

    EXPECT_EQ(readFile("out.txt"), "https://pan.baidu.com/s/1a\r\n\r\nhttps://pan.baidu.com/s/1a\r\n");
    const auto dialogs = ui.dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].fileName, "");
    EXPECT_EQ(dialogs[0].defaultExtension, "txt");
    EXPECT_EQ(dialogs[0].filter, fromUtf8("txt文本文档(*.txt)|*.txt"));
    EXPECT_TRUE(ui.messages().empty());
}

// The row menu's 导出诊断日志: the context's exchange lines into the file the user picks, and
// the caption says how many or why not.
TEST_F(UrlListFilesTest, TheDiagnosticLogGoesToTheFileTheUserPicks) {
    net::ExchangeRecord exchange;
    exchange.method = "GET";
    exchange.url = "https://pan.baidu.com/api/list?bdstoken=secret";
    // Recorded twice, so both the line count of the file and the number in the caption must be 2.
    context.exchangeLog.record(exchange);
    context.exchangeLog.record(exchange);
    ui.dialogPaths.push_back(path("drive.log"));
    exportExchangeLog(context);
    // The export runs as a task of the context. Without this wait the file and the caption could
    // be read too early.
    context.tasks.waitAll();
    const std::string saved = readFile("drive.log");
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 2) << saved;
    // The parameter's name stays in the log and its value is replaced by an ellipsis.
    EXPECT_NE(saved.find("/api/list?bdstoken=…"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("secret"), std::string::npos);
    EXPECT_EQ(toUtf8(ui.text(Window::Main, platform::kCaption)), "导出了2行诊断日志");
    EXPECT_EQ(ui.dialogs().back().defaultExtension, "log");

    // The folder does not exist, so the file cannot be created. The caption must begin with the
    // failure text; the reason after it is left open.
    ui.dialogPaths.push_back(path("no such folder/drive.log"));
    exportExchangeLog(context);
    context.tasks.waitAll();
    EXPECT_EQ(toUtf8(ui.text(Window::Main, platform::kCaption)).rfind("导出诊断日志失败：", 0), 0u);
}

TEST_F(UrlListFilesTest, ExportReplacesAnOlderFile) {
    // Far longer than the three bytes written over it, so anything left of the old content would
    // show.
    writeFile("out.txt", std::string(100, 'x'));
    addRows({"a"});
    ui.dialogPaths.push_back(path("out.txt"));
    writeUrlList(context);
    EXPECT_EQ(readFile("out.txt"), "a\r\n");
}

TEST_F(UrlListFilesTest, ExportOfAnEmptyListOrACancelWritesNothing) {
    // No path is queued here, since an empty list returns before the dialog.
    writeUrlList(context);
    EXPECT_TRUE(ui.dialogs().empty()) << "no dialog for an empty list";

    addRows({"a"});
    // An empty path is what the dialog returns on a cancel.
    ui.dialogPaths.push_back("");
    writeUrlList(context);
    EXPECT_EQ(ui.dialogs().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(UrlListFilesTest, ExportAndImportGiveTheSameLinks) {
    const std::vector<Text> links{"https://pan.baidu.com/s/1abc",
                                  fromUtf8("链接：https://pan.baidu.com/s/1def 中文"),
                                  fromUtf8("链接: https://pan.baidu.com/s/1ghi 密码: ab12"),
                                  "https://pan.baidu.com/share/link?shareid=1&uk=2"};
    addRows(links);
    ui.dialogPaths.push_back(path("list.txt"));
    writeUrlList(context);
    ui.dialogPaths.push_back(path("list.txt"));
    readUrlList(context);

    const auto imported = rows();
    ASSERT_EQ(imported.size(), links.size());
    // Only the links survive the round trip. The titles, dates and statuses given by addRows come
    // back empty, and the numbers are counted anew from 1.
    for (std::size_t i = 0; i < links.size(); ++i)
        EXPECT_EQ(imported[i], (std::vector<Text>{std::to_string(i + 1), "", "", links[i], "", ""}));
    EXPECT_EQ(ui.text(Window::Main, "编辑框_线程"), "1") << "four lines, ten threads";
}

// Share links of the default drive, as the import reads them.
const std::string kA = "https://pan.baidu.com/s/1a";
const std::string kB = "https://pan.baidu.com/s/1b";

TEST_F(UrlListFilesTest, ImportKeepsEveryLineWithALinkAsWritten) {
    // The bytes of a file, the link cells expected from it, and the caption expected in the
    // window.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Text> links;
        const char* caption;
    };
    // These bytes are not valid UTF-8, so the import keeps them unchanged, while the UTF-8 line
    // below is expected in its converted form.
    const std::string gbkLine = kA + " \xD6\xD0\xCE\xC4";  // "中文" in GB18030 bytes
    const std::string utf8Line = kA + " 中文";
    // The caption counts a line without a link as skipped, but not a blank line: the last case has
    // three lines, one with a link, so 2 are skipped. A repeated share is counted separately. The
    // zero byte needs the string constructor with a length, as the plain one would stop at it;
    // what follows the zero byte is neither imported nor counted.
    const Case cases[] = {
        {"two lines", kA + "\r\n" + kB + "\r\n", {kA, kB}, "导入了2条链接"},
        {"GB18030 bytes unconverted", gbkLine + "\r\n", {gbkLine}, "导入了1条链接"},
        {"cut at a zero byte", kA + "\r\n" + kB + std::string("\0c\r\nd", 5), {kA, kB}, "导入了2条链接"},
        {"empty file", "", {}, "导入了0条链接"},
        {"spaces kept", " " + kA + " \r\n", {" " + kA + " "}, "导入了1条链接"},
        {"LF", kA + "\n" + kB + "\n", {kA, kB}, "导入了2条链接"},
        {"CR, no final line end", kA + "\r" + kB, {kA, kB}, "导入了2条链接"},
        // The third line is the first one's share again.
        {"mixed line ends", kA + "\n" + kB + "\r\n" + kA + "\r", {kA, kB}, "导入了2条链接，跳过重复的1条"},
        {"UTF-8 converted", utf8Line + "\n", {fromUtf8(utf8Line)}, "导入了1条链接"},
        {"byte-order mark dropped",
         "\xEF\xBB\xBF" + utf8Line + "\r\n",
         {fromUtf8(utf8Line)},
         "导入了1条链接"},
        {"blank lines skipped quietly", kA + "\r\n\r\n \r\n" + kB, {kA, kB}, "导入了2条链接"},
        {"lines without a link counted",
         "通过网盘分享的文件：x.zip\n链接: " + kA +
             "?pwd=ab12 提取码: ab12\n--来自百度网盘超级会员v5的分享\n",
         {fromUtf8("链接: " + kA + "?pwd=ab12 提取码: ab12")},
         "导入了1条链接，跳过2行"},
    };
    for (const Case& c : cases) {
        context.rows.clear();
        // Rows from before, which must be gone afterwards: an import replaces the list instead of
        // adding to it.
        addRows({"old 1", "old 2"});
        writeFile("in.txt", c.bytes);
        ui.dialogPaths.push_back(path("in.txt"));
        readUrlList(context);
        std::vector<Text> links;
        for (const auto& row : rows()) links.push_back(row[3]);
        EXPECT_EQ(links, c.links) << c.name;
        const auto all = rows();
        for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i][0], std::to_string(i + 1)) << c.name;
        EXPECT_EQ(toUtf8(ui.text(Window::Main, platform::kCaption)), c.caption) << c.name;
    }
    // Skipped lines and repeats are reported in the caption alone, never in a message box.
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(UrlListFilesTest, ImportShowsItsDialogAndAnUnreadableFileKeepsTheList) {
    // A folder whose name looks like a text file, so that the path exists but cannot be read as
    // one.
    std::filesystem::create_directories(path("folder.txt"));
    writeFile("locked.txt", kA + "\r\n");
    // TearDown can still delete this file, because deleting depends on the rights of the folder
    // around it.
    std::filesystem::permissions(path("locked.txt"), std::filesystem::perms::none);
    struct Case {
        std::string name;
        const char* reason;
    };
    std::vector<Case> cases = {{"missing.txt", "文件不存在"}, {"folder.txt", "这是一个文件夹"}};
    // Root reads a file whatever its permissions say.
    if (::geteuid() != 0) cases.push_back({"locked.txt", "没有读取权限"});
    addRows({"old"});
    for (const Case& c : cases) {
        bool reset = false;
        ui.dialogPaths.push_back(path(c.name));
        // The callback belongs to an import that replaces the list. After a failed read it must
        // not run, and the rows and the thread count must stay.
        readUrlList(context, [&] { reset = true; });
        EXPECT_EQ(rows().size(), 1u) << c.name;
        EXPECT_FALSE(reset) << c.name;
        EXPECT_EQ(ui.text(Window::Main, "编辑框_线程"), "10") << c.name;
        ASSERT_FALSE(ui.messages().empty());
        EXPECT_EQ(toUtf8(ui.messages().back().text), "无法读取文件 " + path(c.name) + "：" + c.reason);
        EXPECT_EQ(ui.messages().back().flags, platform::mb::IconWarning);
    }
    // One box for each unreadable file, counted over the whole loop.
    EXPECT_EQ(ui.messages().size(), cases.size());
    const auto dialogs = ui.dialogs();
    ASSERT_EQ(dialogs.size(), cases.size());
    EXPECT_EQ(dialogs[0].defaultExtension, "txt");
    EXPECT_EQ(dialogs[0].filter, fromUtf8("txt文本文档（url一行一个）(*.txt)|*.txt"));
}

// The count becomes 1 when there are fewer lines than threads: 2 lines against 10 give 1, while 10
// against 10 leave it alone. An empty file against 0 threads changes nothing, nor does a count
// that is not a number.
TEST_F(UrlListFilesTest, TheThreadCountFallsToOneOnlyForAShortList) {
    struct Case {
        int lines;
        const char* threads;
        const char* after;
    };
    const Case cases[] = {
        {2, "10", "1"}, {20, "10", "10"}, {10, "10", "10"}, {0, "0", "0"}, {3, "abc", "abc"}};
    for (const Case& c : cases) {
        std::string bytes;
        // The index makes each line a share of its own. With the same link on every line, all but
        // the first would be left out as repeats.
        for (int i = 0; i < c.lines; ++i) bytes += kA + std::to_string(i) + "\r\n";
        writeFile("in.txt", bytes);
        ui.setText(Window::Main, "编辑框_线程", c.threads);
        ui.dialogPaths.push_back(path("in.txt"));
        readUrlList(context);
        EXPECT_EQ(ui.text(Window::Main, "编辑框_线程"), c.after) << c.lines << " lines, " << c.threads;
    }
}

TEST_F(UrlListFilesTest, CancellingTheImportChangesNothing) {
    addRows({"kept"});
    bool reset = false;
    ui.dialogPaths.push_back("");
    // A cancel returns before the list, the callback or the thread count is touched, and the
    // fixture's 10 remains.
    readUrlList(context, [&] { reset = true; });
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_FALSE(reset);
    EXPECT_EQ(ui.text(Window::Main, "编辑框_线程"), "10");
}

// The menu entries start threads; wait for what they leave behind, within bounds.
template <typename Done>
bool waitFor(Done done) {
    // At most 500 naps of 10 ms, about five seconds. The condition is checked once more after the
    // loop, so a success during the last nap still counts.
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

TEST_F(UrlListFilesTest, ImportNeedsTheSignInAndRunsOnItsOwnThread) {
    context.account.setCookies("BAIDUID=1");
    addRows({"kept"});
    // The checks follow without a wait, so the refusal has to come on the calling thread, before
    // any dialog opens.
    importUrls(context);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, fromUtf8("请先登录百度云"));
    EXPECT_TRUE(ui.dialogs().empty());
    EXPECT_EQ(rows().size(), 1u);

    context.account.setCookies("BDUSS=x");
    writeFile("in.txt", kA + "\r\n" + kB + "\r\n");
    ui.dialogPaths.push_back(path("in.txt"));
    bool reset = false;
    importUrls(context, [&] { reset = true; });
    // Two lines are fewer than the ten threads of the fixture, so the import is done with both
    // when the rows are in and the box shows 1.
    ASSERT_TRUE(
        waitFor([&] { return context.rows.count() == 2 && ui.text(Window::Main, "编辑框_线程") == "1"; }));
    EXPECT_TRUE(reset);
}

TEST_F(UrlListFilesTest, PasteAppendsOneRowPerLinkOfTheClipboard) {
    context.account.setCookies("BAIDUID=1");
    // The clipboard already holds a link, so the refusal can only be due to the missing sign-in.
    ui.setClipboardText(fromUtf8(kA));
    pasteLinks(context);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, fromUtf8("请先登录百度云"));
    EXPECT_TRUE(rows().empty());

    context.account.setCookies("BDUSS=x");
    // A paste adds to the list, unlike an import. With the two new links the count waited for is
    // 3.
    addRows({"kept"});
    // Two links on one line: each row keeps its own code in the form the transfer reads. The
    // third link is the first one's share again, and is left out.
    ui.setClipboardText(
        fromUtf8("分享：" + kA + "?pwd=ab12 和 " + kB + " 提取码：cd34\n" + kA + "。\n没有链接"));
    pasteLinks(context);
    ASSERT_TRUE(waitFor([&] { return context.rows.count() == 3; }));
    // Waited for separately, as the rows may be in before the caption is written.
    ASSERT_TRUE(waitFor([&] { return !ui.text(Window::Main, platform::kCaption).empty(); }));
    std::vector<Text> links;
    for (const auto& row : rows()) links.push_back(row[3]);
    // Both ways of writing a code, ?pwd= and 提取码, come out in the same form. The repeat is
    // recognised by its share, although it has no code and ends in a full stop.
    EXPECT_EQ(links, (std::vector<Text>{"kept", fromUtf8("链接: " + kA + " 密码: ab12"),
                                        fromUtf8("链接: " + kB + " 密码: cd34")}));
    EXPECT_EQ(rows()[2][0], "3");
    EXPECT_EQ(toUtf8(ui.text(Window::Main, platform::kCaption)), "粘贴了2条链接，跳过重复的1条");
    // Still the one box from the refusal. The line without a link is mentioned neither here nor in
    // the caption.
    EXPECT_EQ(ui.messages().size(), 1u);
}

// The same blocks pasted and imported: each row reads back as the share and code the block
// wrote together; another site's link takes its code away with it. A paste gives the rows
// in the transfer's form, an import keeps the lines and adds a code from a line of its own.
TEST_F(UrlListFilesTest, PasteAndImportKeepEachCodeWithItsOwnLink) {
    const std::string kFetched = "https://pan.baidu.com/share/link?shareid=3100000003&uk=42";
    // Shaped like a share link but on another site, so it must yield no row and its code must not
    // reach a neighbouring row.
    const std::string kForeign = "https://example.com/s/1xyz";
    struct Share {
        std::string link;
        std::string code;
    };
    struct Case {
        std::string block;
        std::vector<Share> shares;          // what each row's transfer reads
        std::vector<std::string> imported;  // the import's rows
        const char* importCaption;
    };
    // A code on a line of its own joins the link line before it and is not counted as skipped,
    // even across a blank line; spaces and the remark around it are dropped. After a foreign link
    // it is skipped with that link, hence 2 lines in the second case against 1 in the first. In
    // the last case the link already has its code from ?pwd=bb22, so zz99 is skipped.
    const Case cases[] = {
        {kFetched + "\n" + kForeign + " 密码: rr22", {{kFetched, ""}}, {kFetched}, "导入了1条链接，跳过1行"},
        {kFetched + "\n" + kForeign + "\n密码: rr22", {{kFetched, ""}}, {kFetched}, "导入了1条链接，跳过2行"},
        {kA + "\n提取码: aa11", {{kA, "aa11"}}, {kA + " 提取码: aa11"}, "导入了1条链接"},
        {kA + "\n\n  访问码：aa11  （别外传）\n" + kB,
         {{kA, "aa11"}, {kB, ""}},
         {kA + " 访问码：aa11", kB},
         "导入了2条链接"},
        {kA + " 提取码: aa11\n" + kForeign + " 提取码: rr22\n" + kFetched + "\n提取码: bb22",
         {{kA, "aa11"}, {kFetched, "bb22"}},
         {kA + " 提取码: aa11", kFetched + " 提取码: bb22"},
         "导入了2条链接，跳过1行"},
        {kA + " " + kForeign + " 密码: rr22",
         {{kA, ""}},
         {kA + " " + kForeign + " 密码: rr22"},
         "导入了1条链接"},
        {kA + " aa11\n" + kB + "?pwd=bb22\n密码: zz99",
         {{kA, "aa11"}, {kB, "bb22"}},
         {kA + " aa11", kB + "?pwd=bb22"},
         "导入了2条链接，跳过1行"},
    };
    // Reads a cell as the first link of the drive in it, a space and its code. Without a code the
    // space remains, just as in the expected strings built below.
    const auto readBack = [](const std::vector<Text>& cells) {
        std::vector<std::string> read;
        for (const Text& cell : cells) {
            const auto links = drive::readShareLinks(cell, "https://pan.baidu.com");
            read.push_back(links.empty() ? "no link" : toUtf8(links[0].link) + " " + toUtf8(links[0].code));
        }
        return read;
    };
    for (const Case& c : cases) {
        std::vector<std::string> shares, pasted;
        for (const Share& s : c.shares) {
            shares.push_back(s.link + " " + s.code);
            // The form a paste gives a row: the bare link when there is no code, otherwise link
            // and code with their labels.
            pasted.push_back(s.code.empty() ? s.link : "链接: " + s.link + " 密码: " + s.code);
        }

        // Needed before the paste, which appends. The import further down replaces the pasted rows
        // by itself.
        context.rows.clear();
        // Called directly, which bypasses the clipboard, the sign-in check and the thread of
        // pasteLinks.
        appendPastedLinks(context, fromUtf8(c.block));
        std::vector<Text> cells;
        for (const auto& row : rows()) cells.push_back(row[3]);
        std::vector<std::string> cellsUtf8;
        for (const Text& cell : cells) cellsUtf8.push_back(toUtf8(cell));
        EXPECT_EQ(cellsUtf8, pasted) << "paste of " << c.block;
        EXPECT_EQ(readBack(cells), shares) << "paste of " << c.block;

        writeFile("in.txt", c.block);
        ui.dialogPaths.push_back(path("in.txt"));
        readUrlList(context);
        cells.clear();
        cellsUtf8.clear();
        for (const auto& row : rows()) cells.push_back(row[3]);
        for (const Text& cell : cells) cellsUtf8.push_back(toUtf8(cell));
        EXPECT_EQ(cellsUtf8, c.imported) << "import of " << c.block;
        // The import's cells differ from the pasted ones in wording, yet must read back as the
        // same shares and codes.
        EXPECT_EQ(readBack(cells), shares) << "import of " << c.block;
        EXPECT_EQ(toUtf8(ui.text(Window::Main, platform::kCaption)), c.importCaption) << c.block;
    }
    // The import's rows go out and come back as they are.
    ui.dialogPaths.push_back(path("out.txt"));
    // The list still holds the two rows that the last case imported.
    writeUrlList(context);
    const auto exported = rows();
    ui.dialogPaths.push_back(path("out.txt"));
    readUrlList(context);
    // Whole rows can be compared because they came from an import and have nothing but a number
    // and a link to lose.
    EXPECT_EQ(rows(), exported);
}

TEST_F(UrlListFilesTest, ExportNeedsNoSignIn) {
    // Signed out on purpose: unlike import and paste, the export only writes what is already in
    // the list.
    context.account.setCookies({});
    addRows({"a", "b"});
    ui.dialogPaths.push_back(path("out.txt"));
    exportUrls(context);
    // The file is polled for its full content, so one that is missing or half written just keeps
    // the wait going.
    ASSERT_TRUE(waitFor([&] { return readFile("out.txt") == "a\r\nb\r\n"; }));
    EXPECT_TRUE(ui.messages().empty());
}

}  // namespace
}  // namespace tarv::app
