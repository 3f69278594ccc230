// The update flow's view on the update window, over the Ui seam, without a screen.
#include <gtest/gtest.h>

#include "app/update_window_view.h"
#include "support/fake_ui.h"
#include "text/encoding.h"

using namespace tarv;
using platform::Window;

namespace {

// The fixture has the same name as the class it tests, so inside the tests the real one has to be
// written app::UpdateWindowView.
class UpdateWindowView : public ::testing::Test {
  protected:
    tarv::testing::FakeUi ui;
    // Built without the second argument, the callback that reports running work. Declared after
    // ui, because members are built in order of declaration and this one takes ui.
    app::UpdateWindowView view{ui};
};

// The first three fields of the download go to the labels 标签1 to 标签3 and the fourth to the
// progress bar. The bar counts in hundredths of a percent: 5000 goes with the text 50%.
TEST_F(UpdateWindowView, NotesAndDownloadFiguresGoToTheUpdateWindowsControls) {
    view.showNotes(fromUtf8("第一行\r\n第二行"));
    view.showDownload({"1.5MB", fromUtf8("下载速度:768KB/S"), fromUtf8("已完成：50%"), 5000});
    const std::vector<std::pair<std::string, Text>> expected = {
        {tarv::testing::FakeUi::key(Window::Update, "编辑框1"), fromUtf8("第一行\r\n第二行")},
        {tarv::testing::FakeUi::key(Window::Update, "标签1"), "1.5MB"},
        {tarv::testing::FakeUi::key(Window::Update, "标签2"), fromUtf8("下载速度:768KB/S")},
        {tarv::testing::FakeUi::key(Window::Update, "标签3"), fromUtf8("已完成：50%")},
    };
    // The whole log is compared, so a further text, a missing one or another order would fail as
    // well.
    EXPECT_EQ(ui.textLog(), expected);
    EXPECT_EQ(ui.value(Window::Update, "进度条1"), 5000);
}

TEST_F(UpdateWindowView, MessagesAreOkBoxesAndTheQuestionAnOkCancelBox) {
    view.tell(fromUtf8("不能打开该URL!"));
    struct Case {
        int button;
        bool ok;
    };
    for (const Case c : {Case{platform::mb::IdOk, true}, Case{platform::mb::IdCancel, false}}) {
        // The lambda refers to c, which lives for one turn of the loop, so each turn sets the
        // answer anew.
        ui.answerMessage = [&](const auto&) { return c.button; };
        EXPECT_EQ(view.ask(fromUtf8("软件正在更新，是否确认关闭？")), c.ok);
    }
    const auto messages = ui.messages();
    // One message from tell and two from ask, in that order. The loop below therefore starts at 1.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, fromUtf8("不能打开该URL!"));
    EXPECT_EQ(messages[0].flags, platform::mb::Ok);
    EXPECT_EQ(messages[0].caption, Text());
    for (std::size_t i = 1; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].text, fromUtf8("软件正在更新，是否确认关闭？"));
        EXPECT_EQ(messages[i].flags, platform::mb::OkCancel | platform::mb::IconQuestion);
        EXPECT_EQ(messages[i].caption, fromUtf8("询问"));
    }
}

// Before an install ends the program: asked only while a fetch or a transfer runs, 是 to go
// on; the question names what would be cut short.
TEST_F(UpdateWindowView, EndingTheProgramIsAskedOnlyWhileWorkRuns) {
    struct Case {
        app::RunningWork work;
        int answer;  // 0: nothing asked
        bool ends;
        // A fragment the question must contain. It also labels the case in a failure, and is empty
        // where no question comes.
        const char* names;
    };
    const Case cases[] = {
        {{false, false}, 0, true, ""},
        {{true, false}, platform::mb::IdYes, true, "正在进行的获取分享会中断"},
        {{false, true}, platform::mb::IdNo, false, "正在进行的转存会中断"},
        {{true, true}, platform::mb::IdNo, false, "正在进行的获取分享和转存会中断"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        // A fake of its own for each case, so that its message count covers this case alone and
        // the fixture's ui stays unused for the last check.
        tarv::testing::FakeUi screen;
        screen.answerMessage = [&](const auto&) { return c.answer; };
        app::UpdateWindowView asking(screen, [&] { return c.work; });
        EXPECT_EQ(asking.mayEndProgram(), c.ends);
        const auto messages = screen.messages();
        // An answer of 0 stands for no question. If the view asked all the same, this count would
        // show it.
        ASSERT_EQ(messages.size(), c.answer ? 1u : 0u);
        if (!c.answer) continue;
        EXPECT_EQ(messages[0].flags, platform::mb::YesNo | platform::mb::IconQuestion);
        EXPECT_EQ(messages[0].caption, fromUtf8("询问"));
        EXPECT_NE(messages[0].text.find(fromUtf8(c.names)), Text::npos);
        EXPECT_NE(messages[0].text.find(fromUtf8("否：先不安装，关闭主窗口时再安装（不重新启动）")),
                  Text::npos);
    }
    // Without anything to ask about, nothing is asked.
    EXPECT_TRUE(view.mayEndProgram());
    // The fixture's view has no callback for running work, and that counts as nothing running.
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(UpdateWindowView, WindowAndProcessGoThroughTheUi) {
    view.openWindow();
    view.closeWindow();
    EXPECT_EQ(ui.modals(), std::vector{Window::Update});
    EXPECT_EQ(ui.closedWindows(), std::vector{Window::Update});

    for (const bool starts : {true, false}) {
        ui.startSucceeds = starts;
        // The view hands back the result of the Ui unchanged. The failed attempt is recorded too,
        // hence two entries below.
        EXPECT_EQ(view.startProgram("/opt/program/NewBuild"), starts);
    }
    const auto started = ui.startedPrograms();
    ASSERT_EQ(started.size(), 2u);
    for (const auto& [program, arguments] : started) {
        EXPECT_EQ(program, "/opt/program/NewBuild");
        EXPECT_TRUE(arguments.empty());
    }

    // The fake throws ProcessExit where the real Ui would end the process, so the test run
    // survives. Getting past the call is the failure.
    try {
        view.endProcess();
        ADD_FAILURE() << "the process did not end";
    } catch (const tarv::testing::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
}

}  // namespace
