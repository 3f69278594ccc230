#include "app/form.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

namespace tarv::app {

namespace {

QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QWidget* create(const ControlSpec& c, QWidget* parent) {
    switch (c.kind) {
        case Kind::Button: {
            auto* b = new QPushButton(q(c.text), parent);
            // Enter in a window's edit box or browser must not press a button.
            b->setAutoDefault(false);
            return b;
        }
        case Kind::Label:
            return new QLabel(q(c.text), parent);
        case Kind::Edit:
            return new QLineEdit(q(c.text), parent);
        case Kind::MultiLineEdit: {
            auto* e = new QPlainTextEdit(parent);
            e->setPlainText(q(c.text));
            return e;
        }
        case Kind::CheckBox:
            return new QCheckBox(q(c.text), parent);
        case Kind::Picture: {
            auto* l = new QLabel(parent);
            l->setAlignment(Qt::AlignCenter);
            return l;
        }
        case Kind::GroupBox:
            return new QGroupBox(q(c.text), parent);
        case Kind::Line: {
            auto* f = new QFrame(parent);
            f->setFrameShape(QFrame::HLine);
            f->setFrameShadow(QFrame::Plain);
            f->setLineWidth(1);
            return f;
        }
        case Kind::ProgressBar: {
            auto* p = new QProgressBar(parent);
            p->setRange(0, 10000);
            p->setValue(0);
            p->setTextVisible(false);
            return p;
        }
        case Kind::Hyperlink: {
            // The address is set by the window; the label opens it by itself.
            auto* l = new QLabel(parent);
            l->setTextFormat(Qt::RichText);
            l->setOpenExternalLinks(true);
            l->setText(q(c.text));
            return l;
        }
        case Kind::Custom:
            break;
    }
    return nullptr;
}

}  // namespace

void buildForm(QWidget* window, const FormSpec& form,
               const std::function<QWidget*(const ControlSpec&, QWidget* parent)>& custom) {
    window->setWindowTitle(q(form.caption));
    window->resize(form.width - kFrameWidth, form.height - kFrameHeight);
    for (const ControlSpec& c : form.controls) {
        QWidget* parent = window;
        if (!c.parent.empty()) parent = window->findChild<QWidget*>(q(c.parent));
        QWidget* w = c.kind == Kind::Custom ? custom(c, parent) : create(c, parent);
        if (w->parentWidget() != parent) w->setParent(parent);
        w->setObjectName(q(c.name));
        w->setGeometry(c.left, c.top, c.width, c.height);
    }
}

}  // namespace tarv::app
