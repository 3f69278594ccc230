#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace tarv::platform {

enum class Window { Main, Login, Donation, Update };

// Message box flags and answers by the Win32 values, which the callers' flag sums (0x1040)
// are written in.
namespace mb {
inline constexpr int Ok = 0x0;
inline constexpr int OkCancel = 0x1;
inline constexpr int AbortRetryIgnore = 0x2;
inline constexpr int YesNoCancel = 0x3;
inline constexpr int YesNo = 0x4;
inline constexpr int RetryCancel = 0x5;
inline constexpr int IconError = 0x10;
inline constexpr int IconQuestion = 0x20;
inline constexpr int IconWarning = 0x30;
inline constexpr int IconInformation = 0x40;
inline constexpr int SystemModal = 0x1000;
inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;
inline constexpr int IdAbort = 3;
inline constexpr int IdRetry = 4;
inline constexpr int IdIgnore = 5;
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;
}  // namespace mb

// Addresses a window's caption instead of a control.
inline constexpr std::string_view kCaption = "";

struct FileDialog {
    Text title;
    Text fileName;          // proposed name
    Text defaultExtension;  // without the dot, "txt"
    Text filter;            // "文本文件(*.txt)|*.txt"
};

// How the shares of one folder are made: their expiry in days (0: for ever; 1, 7, 30 or 365)
// and their code (four letters or digits).
struct ShareChoice {
    int period = 7;
    Text code;
};

// The screen as the program's adapter reaches it. Every call may come from any thread:
// off the GUI thread it is carried over and waits for the result (post excepted).
// Controls are named by their form names (UTF-8); texts are Texts.
class Ui {
  public:
    virtual ~Ui() = default;

    virtual Text text(Window window, std::string_view control) = 0;
    virtual void setText(Window window, std::string_view control, const Text& value) = 0;
    virtual bool isChecked(Window window, std::string_view control) = 0;
    virtual void setEnabled(Window window, std::string_view control, bool enabled) = 0;
    // Progress bars: position within their range.
    virtual int value(Window window, std::string_view control) = 0;
    virtual void setValue(Window window, std::string_view control, int value) = 0;

    // Blocks until answered; returns the mb::Id… of the button pressed. An empty
    // caption shows "信息：".
    virtual int messageBox(const Text& message, int flags = mb::Ok, const Text& caption = {}) = 0;
    // The chosen path (local file-system form), empty when cancelled.
    virtual std::string openFileDialog(const FileDialog& dialog) = 0;
    virtual std::string saveFileDialog(const FileDialog& dialog) = 0;

    // 分享保存路径中的文件's question: the expiry and the code of the shares, code offered;
    // nothing when cancelled (and where the screen has no such dialog).
    virtual std::optional<ShareChoice> askShareChoice(const Text& offeredCode) {
        (void)offeredCode;
        return std::nullopt;
    }

    // Opens a window of the program modally and returns when it has closed.
    virtual void runModal(Window window) = 0;
    // Closes a window that is open (no effect when it is not).
    virtual void closeWindow(Window window) = 0;

    // The share list's view; the rows themselves live in the thread-safe store.
    virtual void makeRowVisible(int row) = 0;
    // The newest row of a running job: a view follows it only while the user has not
    // scrolled away from the end of the list. Without a view of its own, makeRowVisible.
    virtual void followNewestRow(int row) { makeRowVisible(row); }
    virtual int currentRow() = 0;  // -1 when none
    virtual void selectRow(int row) = 0;

    // The default handler for an address (the browser for a link); false when none took it,
    // so the caller can tell the user where to go instead.
    virtual bool openUrl(const Text& address) = 0;
    // The clipboard's text; empty without a clipboard.
    virtual Text clipboardText() { return {}; }
    // Starts a program without waiting; false when it could not be started.
    virtual bool startProgram(const std::string& program, const std::vector<std::string>& arguments) = 0;
    // Ends the process at once.
    [[noreturn]] virtual void exitProcess(int code) = 0;

    // Runs work on the GUI thread later (after delayMs at the soonest) and returns at once,
    // from any thread: how a worker shows something without waiting for the screen.
    virtual void post(std::function<void()> work, int delayMs = 0) = 0;
    // From now on a call from another thread that would wait for the GUI thread returns at
    // once with an empty answer (and one waiting now is let go): the owner of the threads
    // that make such calls is going and joins them on the GUI thread.
    virtual void releaseWaiters() {}
};

}  // namespace tarv::platform
