#pragma once

#include <string>

#include <QString>

#include "app/settings_file.h"

class QLocale;
class QTranslator;

namespace tarv::platform {
struct Settings;
}

namespace tarv::app {

// The whole program: reads the command line and the settings, starts the demo's drive
// emulator when asked, shows the main window and runs the user-interface loop. The
// process ends when the main window closes. Returns the exit code (2 for a bad command
// line or settings file).
int startUp(int argc, char** argv);

// Process-wide Qt settings, with the QApplication just made: names, the CJK font the
// forms were drawn for, and Qt's own texts (standard buttons, file dialogs) in the system's
// language, or in Chinese when Qt has no translation for it.
void setUpApplication();

// Loads Qt's own translation for `locale` into `translator`, else the Chinese one; false
// when neither is installed.
bool loadQtTranslation(QTranslator& translator, const QLocale& locale);

// Whether a window could be shown: a display, a Wayland socket or a platform named for Qt.
bool hasScreen(const Environment& environment);

// "Tarvororav", a blank and author.credit, and a note when this is the demo.
QString mainCaption(const platform::Settings& settings, const std::string& demoBase = {});

}  // namespace tarv::app
