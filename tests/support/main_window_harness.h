#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QString>
#include <QTest>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/context.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/share_list_model.h"
#include "net/network.h"
#include "platform/qt_cookie_store.h"
#include "platform/qt_ui.h"
#include "platform/settings.h"

namespace tarv::testing {

// A drive with one user, uk, who shares count files: share 700000 + i is "/s/<i>.txt",
// titled "s<i>".
inline nlohmann::json userWithShares(const char* uk, int count) {
    nlohmann::json shares = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
        shares.push_back({{"shareid", std::to_string(700000 + i)},
                          {"title", "s" + std::to_string(i)},
                          {"path", "/s/" + std::to_string(i) + ".txt"}});
    return {{"users", {{{"uk", uk}, {"name", "a"}, {"shares", shares}}}}};
}

// The real main window over a Context, wired as the program wires them, for the tests that
// click it: a Qt Test class derives from QObject and from this, fills settings, opens the
// window once its emulator runs, and finds the controls by their form names.
class MainWindowHarness {
  protected:
    ~MainWindowHarness() { closeWindow(); }

    // The window's messages and file dialogs go to ui, which the test may answer before or
    // after this; returns whether the window was shown.
    bool openWindow() {
        if (!ui) ui = std::make_unique<platform::QtUi>();
        cookies = std::make_unique<platform::QtCookieStore>();
        context = std::make_unique<app::Context>(*ui, *cookies, settings, limits);
        ops = std::make_unique<app::Operations>(app::makeOperations(*context));
        window =
            std::make_unique<app::MainWindow>(*ops, context->rows, QStringLiteral("Tarvororav"), QString());
        ui->setWindow(platform::Window::Main, window.get());
        ui->setListHooks(window->listHooks());
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    // Before the servers the jobs talk to go: the jobs end and are joined with the context.
    void closeWindow() {
        window.reset();
        ops.reset();
        context.reset();
    }

    template <typename T>
    T* control(const char* name) const {
        auto* found = window->findChild<T*>(QString::fromUtf8(name));
        if (!found) qFatal("no control %s", name);
        return found;
    }
    void type(const char* box, const QString& text) const { control<QLineEdit>(box)->setText(text); }
    void click(const char* name) const { QTest::mouseClick(control<QAbstractButton>(name), Qt::LeftButton); }
    QString buttonText(const char* name) const { return control<QAbstractButton>(name)->text(); }
    int rows() const {
        window->model()->catchUp();
        return window->model()->rowCount();
    }
    QString cell(int row, int column) const {
        window->model()->catchUp();
        return window->model()->index(row, column).data().toString();
    }

    // Destroyed in reverse: the window before what it shows, the jobs before the screen.
    platform::Settings settings;
    net::NetworkLimits limits;  // of the context's network
    std::unique_ptr<platform::QtUi> ui;
    std::unique_ptr<platform::QtCookieStore> cookies;
    std::unique_ptr<app::Context> context;
    std::unique_ptr<app::Operations> ops;
    std::unique_ptr<app::MainWindow> window;
};

}  // namespace tarv::testing
