#include "app/qt_prompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

#include <chrono>
#include <mutex>

#include "base/key_hold_off.h"
#include "pages/qt/gui_thread.h"
#include "pages/qt/qt_text.h"
#include "pages/wizard_prompt_text.h"

namespace {

QMessageBox::Icon BoxIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Error: return QMessageBox::Critical;
        case PromptIcon::Warning: return QMessageBox::Warning;
        case PromptIcon::Information: return QMessageBox::Information;
        case PromptIcon::Question: return QMessageBox::Question;
        case PromptIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons BoxButtons(PromptButtons buttons) {
    switch (buttons) {
        case PromptButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case PromptButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case PromptButtons::Ok: break;
    }
    return QMessageBox::Ok;
}

PromptAnswer AnswerOf(int button) {
    switch (button) {
        case QMessageBox::Yes: return PromptAnswer::Yes;
        case QMessageBox::No: return PromptAnswer::No;
        case QMessageBox::Cancel: return PromptAnswer::Cancel;
        default: return PromptAnswer::Ok;
    }
}

// A box without a caption of its own shows the application title: the
// program file's name without its extension.
QString Caption(const Prompt& prompt) {
    if (!prompt.caption.empty()) return ToDisplay(prompt.caption);
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// Keeps the keys from a box that confirms a write for its first moments
// (base/key_hold_off.h): they reach its buttons through the application,
// whichever of them has the focus.
class KeyHoldOff final : public QObject {
public:
    KeyHoldOff(const QMessageBox& box, PromptId id) : box_(box), id_(id) {
        shown_.start();
        if (HoldsKeysOff(id_) && QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
    }
    ~KeyHoldOff() override {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    }
    KeyHoldOff(const KeyHoldOff&) = delete;
    KeyHoldOff& operator=(const KeyHoldOff&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut: break;
            default: return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || (widget != &box_ && !box_.isAncestorOf(widget))) return false;
        return !KeyReachesBox(id_, std::chrono::milliseconds(shown_.elapsed()));
    }

private:
    const QMessageBox& box_;
    const PromptId id_;
    QElapsedTimer shown_;
};

PromptAnswer ShowBox(const Prompt& prompt) {
    // No owner window, as the wizard's boxes have none.
    QMessageBox box(BoxIcon(prompt.icon), Caption(prompt), ToDisplay(WizardPromptText(prompt)),
                    BoxButtons(prompt.buttons));
    // Boxes name devices and journal lines: text, never markup.
    box.setTextFormat(Qt::PlainText);
    KeyHoldOff holdOff(box, prompt.id);
    return AnswerOf(box.exec());
}

}  // namespace

PromptAnswer QtPrompter::Ask(const Prompt& prompt) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return ShowBox(prompt);
    static std::mutex handover;
    PromptAnswer answer = PromptAnswer::Cancel;
    RunOnObjectThread(app, handover, [&] { answer = ShowBox(prompt); });
    return answer;
}
