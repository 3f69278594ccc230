#pragma once

#include <QDialog>
#include <QImage>

class QLabel;

namespace tarv::platform {
class QtCookieStore;
struct Settings;
}  // namespace tarv::platform

namespace tarv::app {

struct Operations;

// The three modal windows, each built anew from its form whenever it opens.

// 按钮1 runs confirmLogin; 超文本浏览框1 comes from createLoginBrowser, its cookies
// bridged to the program's store (cookies).
class LoginWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginWindow)

  public:
    LoginWindow(const Operations& ops, const platform::Settings& settings, platform::QtCookieStore& cookies,
                QWidget* parent = nullptr);
};

// Shows the WeChat code when it opens; its two buttons switch between the codes.
class DonationWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DonationWindow)

  public:
    explicit DonationWindow(const platform::Settings& settings, QWidget* parent = nullptr);

    void showWeChatCode();
    void showAlipayCode();

  private:
    QLabel* picture_;
    QImage wechat_;
    QImage alipay_;
};

// 按钮2 runs closeUpdateWindow; the window's own close box closes it without asking.
// Whoever opens it runs runUpdate once it exists and finishUpdate before it goes.
class UpdateWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateWindow)

  public:
    UpdateWindow(const Operations& ops, const platform::Settings& settings, QWidget* parent = nullptr);
};

// The address behind 超级链接框1: update.manualDownload, else the author's share home.
QString manualDownloadAddress(const platform::Settings& settings);

}  // namespace tarv::app
