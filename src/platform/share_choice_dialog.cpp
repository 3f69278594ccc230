#include "platform/share_choice_dialog.h"

#include <array>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "text/encoding.h"

namespace tarv::platform {

namespace {

struct Period {
    const char* label;
    int days;
};
constexpr std::array kPeriods{Period{"永久", 0}, Period{"1天", 1}, Period{"7天", 7}, Period{"30天", 30},
                              Period{"365天", 365}};

QString randomCode() {
    static constexpr char kLetters[] = "abcdefghijkmnpqrstuvwxyz23456789";
    QString code;
    for (int i = 0; i < 4; ++i)
        code +=
            QLatin1Char(kLetters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kLetters - 1))]);
    return code;
}

}  // namespace

std::optional<ShareChoice> runShareChoiceDialog(QWidget* owner, const Text& offeredCode) {
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("分享设置"));
    dialog.setWindowTitle(QStringLiteral("分享保存路径中的文件"));
    auto* period = new QComboBox(&dialog);
    period->setObjectName(QStringLiteral("组合框_有效期"));
    for (const Period& p : kPeriods) period->addItem(QString::fromUtf8(p.label), p.days);
    period->setCurrentIndex(2);
    auto* code = new QLineEdit(QString::fromUtf8(toUtf8(offeredCode)), &dialog);
    code->setObjectName(QStringLiteral("编辑框_提取码"));
    code->setMaxLength(4);
    code->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9]{0,4}")), code));
    auto* again = new QPushButton(QStringLiteral("随机"), &dialog);
    again->setObjectName(QStringLiteral("按钮_随机"));
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("确定"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("取消"));

    auto* codeRow = new QHBoxLayout;
    codeRow->addWidget(code);
    codeRow->addWidget(again);
    auto* form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("有效期："), period);
    form->addRow(QStringLiteral("提取码："), codeRow);
    form->addRow(buttons);

    const auto whole = [code, ok] { ok->setEnabled(code->text().size() == 4); };
    QObject::connect(code, &QLineEdit::textChanged, &dialog, whole);
    QObject::connect(again, &QPushButton::clicked, &dialog, [code] { code->setText(randomCode()); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    whole();
    if (dialog.exec() != QDialog::Accepted || code->text().size() != 4) return std::nullopt;
    return ShareChoice{period->currentData().toInt(), fromUtf8(code->text().toUtf8().toStdString())};
}

}  // namespace tarv::platform
