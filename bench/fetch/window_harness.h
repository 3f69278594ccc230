#pragma once
// The real main window with its Ui and wiring, as the program builds it, for the
// benchmarks that measure what a user would see (responsiveness, memory).

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <cstdlib>
#include <memory>

#include "app/context.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/share_list_model.h"
#include "app/start_up.h"
#include "platform/qt_cookie_store.h"
#include "platform/qt_ui.h"
#include "platform/settings.h"

namespace tarv::bench {

// Offscreen unless the caller chose a platform: the figures must not need a display.
inline void preferOffscreen() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): called before the application starts any thread
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

struct WindowHarness {
    explicit WindowHarness(const platform::Settings& s) : settings(s) {
        // What the program sets up before its window: the font the forms were drawn for, and
        // the painting's thread pool.
        app::setUpApplication();
        ui.answerWith([](const Text&, int, const Text&) { return platform::mb::IdOk; },
                      [](const platform::FileDialog&, bool) { return std::string(); });
        window =
            std::make_unique<app::MainWindow>(ops, context.rows, QStringLiteral("Tarvororav"), QString());
        ui.setWindow(platform::Window::Main, window.get());
        ui.setListHooks(window->listHooks());
        window->show();
    }

    template <typename T>
    T* control(const char* name) {
        return window->findChild<T*>(QString::fromUtf8(name));
    }
    void type(const char* box, const char* text) {
        control<QLineEdit>(box)->setText(QString::fromUtf8(text));
    }
    // Lets the window lay out and paint what it was just given (a list filled for a run),
    // as it has long before a user clicks: that first paint of the list is no part of the run.
    void settle(int ms = 400) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    platform::Settings settings;
    platform::QtUi ui;
    platform::QtCookieStore cookies;
    app::Context context{ui, cookies, settings};
    app::Operations ops = app::makeOperations(context);
    std::unique_ptr<app::MainWindow> window;
};

}  // namespace tarv::bench
