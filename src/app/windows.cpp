#include "app/windows.h"

#include "app/dialogs.h"
#include "app/operations.h"
#include "platform/qt_ui.h"

namespace tarv::app {

void installWindows(platform::QtUi& ui, const Operations& ops, const platform::Settings& settings,
                    platform::QtCookieStore& cookies) {
    using platform::Window;
    ui.setOpener(Window::Login, [&ui, &ops, &settings, &cookies] {
        LoginWindow window(ops, settings, cookies);
        ui.setWindow(Window::Login, &window);
        window.exec();
    });
    ui.setOpener(Window::Donation, [&ui, &settings] {
        DonationWindow window(settings);
        ui.setWindow(Window::Donation, &window);
        window.exec();
    });
    ui.setOpener(Window::Update, [&ui, &ops, &settings] {
        UpdateWindow window(ops, settings);
        ui.setWindow(Window::Update, &window);
        run(ops.runUpdate);
        window.exec();
        run(ops.finishUpdate);
    });
}

}  // namespace tarv::app
