// Makes docs/main-window.png: the real main window against the demo's drive emulator,
// after fetching one demo user's shares. Not a test; run it by hand when the window changes:
//   xvfb-run -a build/tests/app/app_main_window_screenshot docs/main-window.png
#include <QAbstractButton>
#include <QApplication>
#include <QTableView>
#include <QTimer>

#include <iostream>

#include "app/context.h"
#include "app/demo.h"
#include "app/login_browser.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/share_list_model.h"
#include "app/start_up.h"
#include "app/windows.h"
#include "net/web_request.h"
#include "platform/qt_cookie_store.h"
#include "platform/qt_ui.h"
#include "platform/settings.h"
#include "update/update_flow.h"

using namespace tarv;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: app_main_window_screenshot OUT.png\n";
        return 2;
    }
    platform::Settings settings;
    settings.authorCredit = "by the Tarvororav authors";
    settings.forumCaption = "作者论坛：意见、问题和新版本都在这里";
    std::string error;
    const auto demo = app::startDemo(settings, error);
    if (!demo) {
        std::cerr << error << '\n';
        return 1;
    }
    net::initCurlLibrary();
    app::prepareWebEngine();
    QApplication application(argc, argv);
    app::setUpApplication();

    platform::QtUi ui;
    platform::QtCookieStore cookies;
    app::Context context(ui, cookies, settings);
    context.update.setProgramPath(demo->updateProgramPath());
    app::Operations ops = app::makeOperations(context);
    ops.onMainDestroyed = [] {};
    app::installWindows(ui, ops, settings, cookies);
    app::MainWindow window(ops, context.rows, app::mainCaption(settings, demo->baseUrl()),
                           QString::fromUtf8(settings.forumCaption));
    ui.setWindow(platform::Window::Main, &window);
    ui.setListHooks(window.listHooks());
    window.show();

    ui.setText(platform::Window::Main, "编辑框_百度云ID", settings.authorUk);
    auto* fetch = window.findChild<QAbstractButton*>(QStringLiteral("开始获取"));
    QTimer::singleShot(200, fetch, &QAbstractButton::click);
    int ticks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        window.model()->catchUp();
        const auto progress = context.fetch.progress();
        const bool idle = !progress.probing && progress.state == jobs::JobState::Idle &&
                          fetch->text() == QStringLiteral("开始获取");
        if ((++ticks < 20 || !idle || window.model()->rowCount() == 0) && ticks < 600) return;
        poll.stop();
        context.rows.setChecked(1, true);
        context.rows.setChecked(2, true);
        window.model()->catchUp();
        window.list()->selectRow(1);
        QTimer::singleShot(100, &window, [&] {
            const bool saved = window.grab().save(QString::fromLocal8Bit(argv[1]));
            std::cout << window.model()->rowCount() << " rows, " << (saved ? "saved " : "not saved ")
                      << argv[1] << '\n';
            demo->removeScratchFolder();
            QApplication::exit(saved ? 0 : 1);
        });
    });
    poll.start(50);
    return QApplication::exec();
}
