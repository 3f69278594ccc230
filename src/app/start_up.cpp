#include "app/start_up.h"

#include <cstdlib>
#include <iostream>
#include <memory>

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>

#include "app/context.h"
#include "app/demo.h"
#include "app/kept_session.h"
#include "app/login_browser.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/settings_file.h"
#include "app/settings_window.h"
#include "app/shell_operations.h"
#include "app/windows.h"
#include "net/request_guard.h"
#include "net/web_request.h"
#include "platform/qt_cookie_store.h"
#include "platform/qt_ui.h"
#include "platform/settings.h"

namespace tarv::app {

bool hasScreen(const Environment& environment) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = environment(name);
        if (value && *value) return true;
    }
    return false;
}

QString mainCaption(const platform::Settings& settings, const std::string& demoBase) {
    QString caption = QStringLiteral("Tarvororav");
    if (!settings.authorCredit.empty())
        caption += QLatin1Char(' ') + QString::fromUtf8(settings.authorCredit);
    if (!demoBase.empty()) caption += QStringLiteral(" — 演示：本地模拟网盘 ") + QString::fromUtf8(demoBase);
    return caption;
}

bool loadQtTranslation(QTranslator& translator, const QLocale& locale) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Every text of the program is Chinese, so a message box with English buttons would
    // read worse than one in Chinese for a locale Qt does not speak (or the C locale).
    return translator.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
           translator.load(QStringLiteral("qtbase_zh_CN"), folder);
}

void setUpApplication() {
    QApplication::setApplicationName(QStringLiteral("tarvororav"));
    QApplication::setApplicationVersion(QStringLiteral(TARV_VERSION));
    // The forms were drawn for a 12-pixel CJK face; the set-up installs this one.
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    // Every window without an icon of its own shows the application's.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tarvororav.svg")));
    // Qt's raster engine hands every blended fill of a hundred lines or more to the global
    // thread pool, a slice to each thread. The program's fills are small (the list's cells,
    // a scroll bar), and waking a dozen threads for each cost about a tenth of a fetch's
    // CPU: with one thread a fill goes to it whole. Nothing else of the program uses the pool.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    // Owned by the application, so it lives exactly as long as the texts it translates.
    auto* translator = new QTranslator(qApp);
    if (loadQtTranslation(*translator, QLocale::system()))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

int startUp(int argc, char** argv) {
    std::string error;
    const auto line = parseCommandLine(argc, argv, error);
    if (!line) {
        std::cerr << "tarvororav: " << error << "\nTry 'tarvororav --help'.\n";
        return 2;
    }
    if (line->help) {
        std::cout << usageText();
        return 0;
    }
    if (line->version) {
        std::cout << "tarvororav " << TARV_VERSION << '\n';
        return 0;
    }
    platform::Settings settings;
    const auto environment = [](const char* name) { return std::getenv(name); };
    // Started from a desktop menu, nobody reads stderr: with a screen, a box also tells, and
    // offers to go on with the defaults (asked once the application exists).
    std::string settingsError;
    if (!loadSettings(line->settingsFile, settings, settingsError, environment)) {
        std::cerr << "tarvororav: " << settingsError << '\n';
        if (!hasScreen(environment)) return 2;
        settings = platform::Settings{};
    }
    if (!line->logFile.empty()) settings.logFile = line->logFile;
    // libcurl's global set-up wants to run before any other thread exists; the demo starts some.
    net::initCurlLibrary();
    std::unique_ptr<Demo> demo;
    if (line->demo) {
        demo = startDemo(settings, error);
        if (!demo) {
            std::cerr << "tarvororav: the demo could not start: " << error << '\n';
            return 1;
        }
    }

    prepareWebEngine();
    QApplication app(argc, argv);
    setUpApplication();
    if (!settingsError.empty() && !askToStartWithDefaults(settingsError)) return 2;

    // The GUI thread only starts work that waits for the network and shows its outcome.
    net::forbidRequestsOnThisThread();
    platform::QtUi ui;
    platform::QtCookieStore cookies;
    // Everything the running program holds; the window and the wiring refer to it. Its
    // network takes the settings' CA file and proxy (the demo's "none" when it runs).
    Context context(ui, cookies, settings);
    if (!settings.caFile.empty() && context.network.caBundleFile().empty())
        std::cerr << "tarvororav: cannot read the CA file " << settings.caFile
                  << "; using the system's certificates only\n";
    if (!settings.logFile.empty() && !context.exchangeLog.writeTo(settings.logFile, error)) {
        std::cerr << "tarvororav: " << error << '\n';
        return 2;
    }
    if (demo) {
        context.update.setProgramPath(demo->updateProgramPath());
        context.update.setCacheDirectory(demo->updateCacheFolder());
    }
    Operations ops = makeOperations(context);
    if (demo) {
        // Closing the window ends the process at once; the demo's scratch folder goes first.
        ops.onMainDestroyed = [&demo, end = std::move(ops.onMainDestroyed)] {
            demo->removeScratchFolder();
            run(end);
        };
    }
    installWindows(ui, ops, settings, cookies);

    MainWindow window(ops, context.rows, mainCaption(settings, demo ? demo->baseUrl() : std::string()),
                      QString::fromUtf8(settings.forumCaption));
    // The file the settings were read from (or would have been): the one the window edits.
    ops.showAbout = [&context, path = settingsPath(line->settingsFile, environment)] {
        showAbout(context, path);
    };
    ops.openSettingsWindow = [&window, path = settingsPath(line->settingsFile, environment)] {
        openSettingsWindow(&window, path);
    };
    ui.setWindow(platform::Window::Main, &window);
    ui.setListHooks(window.listHooks());
    // The list, the last run and the boxes of the last start; the demo keeps its own in its
    // scratch folder, apart from the user's.
    const std::filesystem::path kept = sessionFile(
        settings, demo ? demo->updateCacheFolder().parent_path() / "state" : std::filesystem::path(),
        environment);
    if (!kept.empty()) {
        const Text said = restoreSession(kept, context);
        context.keeper = std::make_unique<SessionKeeper>(kept, context);
        keepBoxesOf(window, *context.keeper);
        if (!said.empty()) QTimer::singleShot(0, &window, [&ui, said] { ui.messageBox(said); });
    }
    window.show();
    return QApplication::exec();
}

}  // namespace tarv::app
