#include "app/dialogs.h"

#include <QAbstractButton>
#include <QFont>
#include <QLabel>
#include <QPixmap>

#include "app/donation.h"
#include "app/form.h"
#include "app/forms.h"
#include "app/login_browser.h"
#include "app/operations.h"
#include "app/pictures.h"
#include "platform/settings.h"
#include "text/encoding.h"

namespace tarv::app {

namespace {

// The sizes of the two payment pictures the window was made for.
constexpr int kWeChatSize = 261;
constexpr int kAlipaySize = 300;

QImage paymentPicture(const std::string& address, int size) {
    QImage code = qrPicture(address, size);
    return code.isNull() ? placeholderPicture(size) : code;
}

}  // namespace

LoginWindow::LoginWindow(const Operations& ops, const platform::Settings& settings,
                         platform::QtCookieStore& cookies, QWidget* parent)
    : QDialog(parent) {
    buildForm(this, loginForm(),
              [&](const ControlSpec&, QWidget* p) { return createLoginBrowser(p, settings, cookies); });
    // The form has no caption; the title bar and the task bar should still say what it is for.
    setWindowTitle(QStringLiteral("百度登录"));
    connect(findChild<QAbstractButton*>(QStringLiteral("按钮1")), &QAbstractButton::clicked, this,
            [&ops] { run(ops.confirmLogin); });
}

DonationWindow::DonationWindow(const platform::Settings& settings, QWidget* parent)
    : QDialog(parent),
      wechat_(paymentPicture(settings.donationWechat, kWeChatSize)),
      alipay_(paymentPicture(settings.donationAlipay, kAlipaySize)) {
    buildForm(this, donationForm());
    picture_ = findChild<QLabel*>(QStringLiteral("图片框1"));
    connect(findChild<QAbstractButton*>(QStringLiteral("按钮1")), &QAbstractButton::clicked, this,
            &DonationWindow::showAlipayCode);
    connect(findChild<QAbstractButton*>(QStringLiteral("按钮2")), &QAbstractButton::clicked, this,
            &DonationWindow::showWeChatCode);
    showWeChatCode();
}

void DonationWindow::showWeChatCode() {
    setWindowTitle(QStringLiteral("微信二维码"));
    picture_->setPixmap(QPixmap::fromImage(wechat_));
}

void DonationWindow::showAlipayCode() {
    picture_->setPixmap(QPixmap::fromImage(alipay_));
    setWindowTitle(QStringLiteral("支付宝二维码"));
}

UpdateWindow::UpdateWindow(const Operations& ops, const platform::Settings& settings, QWidget* parent)
    : QDialog(parent) {
    buildForm(this, updateForm());
    findChild<QLabel*>(QStringLiteral("图片框1"))->setPixmap(QPixmap::fromImage(cloudsPicture()));
    // The progress labels keep the form's narrow widths; one pixel less of font keeps
    // "已完成：100%" and the speed whole in them.
    for (const char* name : {"标签1", "标签2", "标签3"}) {
        auto* label = findChild<QLabel*>(QString::fromUtf8(name));
        QFont small = label->font();
        small.setPixelSize(11);
        label->setFont(small);
    }
    auto* link = findChild<QLabel*>(QStringLiteral("超级链接框1"));
    const QString address = manualDownloadAddress(settings);
    if (!address.isEmpty())
        link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), link->text()));
    connect(findChild<QAbstractButton*>(QStringLiteral("按钮2")), &QAbstractButton::clicked, this,
            [&ops] { run(ops.closeUpdateWindow); });
}

QString manualDownloadAddress(const platform::Settings& settings) {
    if (!settings.manualDownload.empty()) return QString::fromUtf8(settings.manualDownload);
    return QString::fromUtf8(toUtf8(authorShareHome(settings)));
}

}  // namespace tarv::app
