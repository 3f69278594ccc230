#include "platform/qt_ui.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "platform/share_choice_dialog.h"
#include "text/encoding.h"

namespace tarv::platform {

namespace {

QString toQt(std::string_view text) {
    return QString::fromUtf8(toUtf8(text));
}
Text fromQt(const QString& s) {
    return fromUtf8(s.toUtf8().toStdString());
}

int index(Window w) {
    return static_cast<int>(w);
}

// Multi-line edit boxes speak CR LF to the program: the notes and texts it shows are
// written with CR LF line ends, which Qt's editors would show as stray characters.
QString fromCrLf(QString s) {
    return s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
QString toCrLf(QString s) {
    return s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

QMessageBox::StandardButtons buttonsOf(int flags) {
    switch (flags & 0xF) {
        case mb::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case mb::AbortRetryIgnore:
            return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        case mb::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case mb::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case mb::RetryCancel:
            return QMessageBox::Retry | QMessageBox::Cancel;
        default:
            return QMessageBox::Ok;
    }
}

QMessageBox::Icon iconOf(int flags) {
    switch (flags & 0xF0) {
        case mb::IconError:
            return QMessageBox::Critical;
        case mb::IconQuestion:
            return QMessageBox::Question;
        case mb::IconWarning:
            return QMessageBox::Warning;
        case mb::IconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

int answerOf(int button) {
    switch (button) {
        case QMessageBox::Ok:
            return mb::IdOk;
        case QMessageBox::Cancel:
            return mb::IdCancel;
        case QMessageBox::Abort:
            return mb::IdAbort;
        case QMessageBox::Retry:
            return mb::IdRetry;
        case QMessageBox::Ignore:
            return mb::IdIgnore;
        case QMessageBox::Yes:
            return mb::IdYes;
        case QMessageBox::No:
            return mb::IdNo;
        default:
            return mb::IdCancel;
    }
}

QWidget* dialogOwner() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

// Win32 filters tend to repeat the pattern in their display text ("文本(*.txt)|*.txt").
// Qt takes the patterns from the parentheses that end a filter, so such a text already is
// the whole Qt filter once its patterns are blank-separated; appending them again would
// show them twice. Empty when the text does not end with the filter's patterns.
QString namedFilter(const QString& display, const QString& patterns) {
    const QString text = display.trimmed();
    const qsizetype open = text.lastIndexOf(QLatin1Char('('));
    if (open < 0 || !text.endsWith(QLatin1Char(')'))) return {};
    QString named = text.mid(open + 1, text.size() - open - 2);
    named.replace(QLatin1Char(';'), QLatin1Char(' '));
    if (named.simplified() != patterns.simplified()) return {};
    return text.left(open + 1) + named.simplified() + QLatin1Char(')');
}

}  // namespace

QStringList qtNameFilters(std::string_view filter) {
    const QStringList parts = toQt(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (const QString named = namedFilter(parts[i], patterns); !named.isEmpty())
            filters << named;
        else
            filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    if (filters.isEmpty() && !parts.value(0).isEmpty()) filters << parts[0];
    return filters;
}

QtUi::QtUi() : context_(std::make_unique<QObject>()) {}

QtUi::~QtUi() = default;

template <typename F>
auto QtUi::onGui(F&& f) -> decltype(f()) {
    using Result = decltype(f());
    if (QThread::currentThread() == context_->thread()) return f();
    // Handed over and waited for by hand rather than with a blocking queued call, so that
    // an owner going away on the GUI thread (and joining this thread) can release the wait.
    enum State { Pending, Running, Done, Abandoned };
    auto state = std::make_shared<State>(Pending);
    std::conditional_t<std::is_void_v<Result>, bool, Result> result{};
    QMetaObject::invokeMethod(
        context_.get(),
        [this, state, &f, &result] {
            {
                std::lock_guard lock(handoffMutex_);
                if (*state == Abandoned) return;  // the caller has gone; f and result with it
                *state = Running;
            }
            if constexpr (std::is_void_v<Result>) {
                (void)result;  // a flag nobody reads, there to keep one capture list for both cases
                f();
            } else
                result = f();
            {
                std::lock_guard lock(handoffMutex_);
                *state = Done;
            }
            handoffDone_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(handoffMutex_);
    handoffDone_.wait(lock, [&] { return *state == Done || (released_ && *state == Pending); });
    if (*state != Done) *state = Abandoned;
    if constexpr (!std::is_void_v<Result>) return *state == Done ? std::move(result) : Result{};
}

void QtUi::releaseWaiters() {
    {
        std::lock_guard lock(handoffMutex_);
        released_ = true;
    }
    handoffDone_.notify_all();
}

void QtUi::setWindow(Window w, QWidget* window) {
    onGui([&] { windows_[index(w)] = window; });
}

QWidget* QtUi::window(Window w) const {
    return windows_[index(w)].data();
}

void QtUi::setOpener(Window w, std::function<void()> open) {
    onGui([&] { openers_[index(w)] = std::move(open); });
}

void QtUi::setListHooks(ListHooks hooks) {
    onGui([&] { hooks_ = std::move(hooks); });
}

void QtUi::answerWith(MessageAnswer messages, FileAnswer files) {
    onGui([&] {
        messageAnswer_ = std::move(messages);
        fileAnswer_ = std::move(files);
    });
}

QWidget* QtUi::control(Window w, std::string_view name) const {
    QWidget* top = window(w);
    if (!top || name == kCaption) return top;
    return top->findChild<QWidget*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

Text QtUi::text(Window w, std::string_view name) {
    return onGui([&]() -> Text {
        QWidget* c = control(w, name);
        if (!c) return {};
        if (name == kCaption) return fromQt(c->windowTitle());
        if (auto* e = qobject_cast<QLineEdit*>(c)) return fromQt(e->text());
        if (auto* e = qobject_cast<QPlainTextEdit*>(c)) return fromQt(toCrLf(e->toPlainText()));
        if (auto* e = qobject_cast<QTextEdit*>(c)) return fromQt(toCrLf(e->toPlainText()));
        if (auto* b = qobject_cast<QAbstractButton*>(c)) return fromQt(b->text());
        if (auto* l = qobject_cast<QLabel*>(c)) return fromQt(l->text());
        if (auto* g = qobject_cast<QGroupBox*>(c)) return fromQt(g->title());
        if (auto* p = qobject_cast<QProgressBar*>(c)) return std::to_string(p->value());
        return fromQt(c->windowTitle());
    });
}

void QtUi::setText(Window w, std::string_view name, const Text& value) {
    onGui([&] {
        QWidget* c = control(w, name);
        if (!c) return;
        const QString s = toQt(value);
        if (name == kCaption)
            c->setWindowTitle(s);
        else if (auto* e = qobject_cast<QLineEdit*>(c))
            e->setText(s);
        else if (auto* e = qobject_cast<QPlainTextEdit*>(c))
            e->setPlainText(fromCrLf(s));
        else if (auto* e = qobject_cast<QTextEdit*>(c))
            e->setPlainText(fromCrLf(s));
        else if (auto* b = qobject_cast<QAbstractButton*>(c))
            b->setText(s);
        else if (auto* l = qobject_cast<QLabel*>(c))
            l->setText(s);
        else if (auto* g = qobject_cast<QGroupBox*>(c))
            g->setTitle(s);
        else
            c->setWindowTitle(s);
    });
}

bool QtUi::isChecked(Window w, std::string_view name) {
    return onGui([&] {
        auto* b = qobject_cast<QAbstractButton*>(control(w, name));
        return b && b->isChecked();
    });
}

void QtUi::setEnabled(Window w, std::string_view name, bool enabled) {
    onGui([&] {
        if (QWidget* c = control(w, name)) c->setEnabled(enabled);
    });
}

int QtUi::value(Window w, std::string_view name) {
    return onGui([&] {
        auto* p = qobject_cast<QProgressBar*>(control(w, name));
        return p ? p->value() : 0;
    });
}

void QtUi::setValue(Window w, std::string_view name, int v) {
    onGui([&] {
        if (auto* p = qobject_cast<QProgressBar*>(control(w, name))) p->setValue(v);
    });
}

int QtUi::messageBox(const Text& message, int flags, const Text& caption) {
    return onGui([&] {
        if (messageAnswer_) return messageAnswer_(message, flags, caption);
        QMessageBox box(dialogOwner());
        box.setWindowTitle(caption.empty() ? QStringLiteral("信息：") : toQt(caption));
        box.setText(toQt(message));
        // What a box says can be copied: an address to open by hand, a file name, a reason.
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        box.setIcon(iconOf(flags));
        box.setStandardButtons(buttonsOf(flags));
        if (flags & mb::SystemModal) box.setWindowModality(Qt::ApplicationModal);
        return answerOf(box.exec());
    });
}

std::optional<ShareChoice> QtUi::askShareChoice(const Text& offeredCode) {
    return onGui([&] { return runShareChoiceDialog(dialogOwner(), offeredCode); });
}

std::string QtUi::fileDialog(const FileDialog& d, bool save) {
    return onGui([&]() -> std::string {
        if (fileAnswer_) return fileAnswer_(d, save);
        QFileDialog dialog(dialogOwner(), toQt(d.title));
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        QString suffix = toQt(d.defaultExtension);
        if (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
        dialog.setDefaultSuffix(suffix);
        if (const QStringList filters = qtNameFilters(d.filter); !filters.isEmpty())
            dialog.setNameFilters(filters);
        if (!d.fileName.empty()) dialog.selectFile(toQt(d.fileName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
    });
}

std::string QtUi::openFileDialog(const FileDialog& dialog) {
    return fileDialog(dialog, false);
}
std::string QtUi::saveFileDialog(const FileDialog& dialog) {
    return fileDialog(dialog, true);
}

void QtUi::runModal(Window w) {
    onGui([&] {
        // A copy: the opener may replace itself while its window is open.
        const std::function<void()> open = openers_[index(w)];
        if (open) open();
    });
}

void QtUi::closeWindow(Window w) {
    onGui([&] {
        QWidget* top = window(w);
        if (auto* dialog = qobject_cast<QDialog*>(top))
            dialog->done(QDialog::Rejected);
        else if (top)
            top->close();
    });
}

void QtUi::makeRowVisible(int row) {
    onGui([&] {
        if (hooks_.makeRowVisible) hooks_.makeRowVisible(row);
    });
}

void QtUi::followNewestRow(int row) {
    onGui([&] {
        if (hooks_.followNewestRow)
            hooks_.followNewestRow(row);
        else if (hooks_.makeRowVisible)
            hooks_.makeRowVisible(row);
    });
}

int QtUi::currentRow() {
    return onGui([&] { return hooks_.currentRow ? hooks_.currentRow() : -1; });
}

void QtUi::selectRow(int row) {
    onGui([&] {
        if (hooks_.selectRow) hooks_.selectRow(row);
    });
}

Text QtUi::clipboardText() {
    return onGui([] { return fromQt(QGuiApplication::clipboard()->text()); });
}

bool QtUi::openUrl(const Text& address) {
    // Links come from pages the program has read; only web addresses go to the
    // default handler, never file: or another scheme's handler.
    const QUrl url = QUrl::fromUserInput(toQt(address).trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return false;
    return onGui([&] { return QDesktopServices::openUrl(url); });
}

bool QtUi::startProgram(const std::string& program, const std::vector<std::string>& arguments) {
    QStringList args;
    for (const auto& a : arguments) args << QString::fromUtf8(a);
    return QProcess::startDetached(QString::fromUtf8(program), args);
}

void QtUi::post(std::function<void()> work, int delayMs) {
    QObject* target = context_.get();
    QMetaObject::invokeMethod(
        target,
        [target, work = std::move(work), delayMs] {
            if (delayMs > 0)
                QTimer::singleShot(delayMs, target, work);
            else
                work();
        },
        Qt::QueuedConnection);
}

void QtUi::exitProcess(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace tarv::platform
