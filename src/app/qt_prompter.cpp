#include "app/qt_prompter.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

#include <mutex>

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

PromptAnswer ShowBox(const Prompt& prompt) {
    // No owner window, as the wizard's boxes have none.
    QMessageBox box(BoxIcon(prompt.icon), Caption(prompt), ToDisplay(WizardPromptText(prompt)),
                    BoxButtons(prompt.buttons));
    // Boxes name devices and journal lines: text, never markup.
    box.setTextFormat(Qt::PlainText);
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
