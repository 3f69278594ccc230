// What the application's set-up gives every window: Qt's own texts (standard buttons, file
// dialogs) in the system's language, Chinese when Qt has none for it, and the program's icon.
// CMake runs this under the C locale, which Qt has no translation for.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <atomic>
#include <functional>
#include <thread>

#include "app/dialogs.h"
#include "app/operations.h"
#include "app/start_up.h"
#include "platform/qt_ui.h"
#include "platform/settings.h"
#include "text/encoding.h"

using namespace tarv;

namespace {

QString u(const char* s) {
    return QString::fromUtf8(s);
}

QStringList buttonTexts(QMessageBox& box) {
    QStringList texts;
    for (const QMessageBox::StandardButton b :
         {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok, QMessageBox::Cancel})
        if (QAbstractButton* button = box.button(b)) texts << button->text();
    return texts;
}

}  // namespace

class QtLanguageTest final : public QObject {
    Q_OBJECT

    // Runs `call` on a worker, as the program's jobs do, and hands the modal window it
    // opens to `look` on the GUI thread.
    void whileModal(const std::function<void()>& call, const std::function<void(QWidget*)>& look) {
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                poll.stop();
                look(modal);
            }
        });
        poll.start(5);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            call();
            done = true;
        });
        // The worker's calls need this thread's event loop.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 60000);
        worker.join();
    }

  private slots:
    void theLocaleChoosesTheLanguage() {
        const struct {
            const char* locale;
            QStringList yesNo;
        } cases[] = {
            {"C", {u("是(&Y)"), u("否(&N)")}},
            {"en_US", {u("&Yes"), u("&No")}},
            {"de_DE", {u("&Ja"), u("&Nein")}},
            {"zh_CN", {u("是(&Y)"), u("否(&N)")}},
        };
        for (const auto& c : cases) {
            QTranslator translator;
            QVERIFY(app::loadQtTranslation(translator, QLocale(QString::fromLatin1(c.locale))));
            QApplication::installTranslator(&translator);
            QMessageBox box;
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            QApplication::removeTranslator(&translator);
            QCOMPARE(buttonTexts(box), c.yesNo);
        }
    }

    // Last: the set-up's translator stays installed for the rest of the run.
    void theSetUpShowsChineseDialogs() {
        QCOMPARE(QLocale::system().name(), QStringLiteral("C"));
        app::setUpApplication();
        platform::QtUi ui;
        const struct {
            int flags;
            QStringList buttons;
        } boxes[] = {
            {platform::mb::YesNo, {u("是(&Y)"), u("否(&N)")}},
            {platform::mb::OkCancel, {u("确定"), u("取消")}},
        };
        for (const auto& b : boxes) {
            QStringList shown;
            whileModal([&] { ui.messageBox(TXT("文本"), b.flags, {}); },
                       [&](QWidget* modal) {
                           auto* box = qobject_cast<QMessageBox*>(modal);
                           QVERIFY(box);
                           shown = buttonTexts(*box);
                           box->reject();
                       });
            QCOMPARE(shown, b.buttons);
        }

        // The export and import dialogs as the row menu opens them: Qt's own title and
        // buttons, and the filter shown once.
        const struct {
            bool save;
            Text filter;
            QStringList shown;
        } dialogs[] = {
            {true,
             TXT("txt文本文档(*.txt)|*.txt"),
             {u("另存为"), u("保存(&S) 取消"), u("txt文本文档(*.txt)")}},
            {false,
             TXT("txt文本文档（url一行一个）(*.txt)|*.txt"),
             {u("打开"), u("打开(&O) 取消"), u("txt文本文档（url一行一个）(*.txt)")}},
        };
        for (const auto& d : dialogs) {
            QStringList shown;
            whileModal(
                [&] {
                    const platform::FileDialog request{
                        .title = {}, .fileName = {}, .defaultExtension = "txt", .filter = d.filter};
                    d.save ? ui.saveFileDialog(request) : ui.openFileDialog(request);
                },
                [&](QWidget* modal) {
                    auto* dialog = qobject_cast<QFileDialog*>(modal);
                    QVERIFY(dialog);
                    QStringList buttons;
                    for (QAbstractButton* b : dialog->findChild<QDialogButtonBox*>()->buttons())
                        buttons << b->text();
                    shown << dialog->windowTitle() << buttons.join(QLatin1Char(' '))
                          << dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
                    dialog->reject();
                });
            QCOMPARE(shown, d.shown);
        }
    }

    // The set-up gives the application the program's icon, which every window without one
    // of its own shows in its title bar; it must draw (Qt's SVG icon engine is installed).
    void everyWindowCarriesTheProgramsIcon() {
        app::setUpApplication();
        QVERIFY(!QApplication::windowIcon().pixmap(32, 32).isNull());
        platform::Settings settings;
        app::Operations ops;
        app::DonationWindow donation(settings);
        app::UpdateWindow update(ops, settings);
        QWidget plain;
        for (QWidget* w : std::initializer_list<QWidget*>{&donation, &update, &plain})
            QVERIFY(!w->windowIcon().pixmap(32, 32).isNull());
    }
};

QTEST_MAIN(QtLanguageTest)
#include "qt_language_test.moc"
