#pragma once

#include <QString>
#include <QTest>
#include <QVariant>
#include <QWebEngineView>

namespace tarv::testing {

// Runs a script in the view's page and waits for its answer as text; "<no answer>" when
// none came within waitMs (a page that is not ready yet drops the script).
inline QString runScript(QWebEngineView* view, const QString& script, int waitMs) {
    QString result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& v) {
        result = v.toString();
        done = true;
    });
    return QTest::qWaitFor([&] { return done; }, waitMs) ? result : QStringLiteral("<no answer>");
}

}  // namespace tarv::testing
