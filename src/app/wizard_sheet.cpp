#include "app/wizard_sheet.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/command_line.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "pages/bus_notice.h"
#include "pages/qt/completion_page.h"
#include "pages/qt/device_list_page.h"
#include "pages/qt/modules_page.h"
#include "pages/qt/operation_page.h"
#include "pages/qt/progress_page.h"
#include "pages/qt/property_page.h"
#include "pages/qt/review_page.h"
#include "pages/qt/roles_page.h"
#include "pages/wizard_page_table.h"
#include "session/wizard_session.h"

// The resources live in a static library: register them explicitly.
static void InitResources() { Q_INIT_RESOURCE(kpxconfig); }

namespace {

QFrame* Separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QString WindowCaption() {
    QString caption = QString::fromUtf8(kWizardCaption);
    UsbBus& bus = ProcessUsbBus();
    if (bus.IsSimulated()) caption += QStringLiteral(" \u2013 %1").arg(QString::fromStdString(bus.Description()));
    return caption;
}

// The wizard's own size, as far as the screen has room for it: at 150 % on a
// 1366x768 display it has about 900x480, less the title bar and frame.
QSize RoomOnScreen(const QWidget& window) {
    const QSize wanted(620, 470);
    const QScreen* screen = window.screen();
    if (!screen) return wanted;
    const QSize frame(16, 48);
    return wanted.boundedTo(screen->availableGeometry().size() - frame).expandedTo(QSize(320, 240));
}

}  // namespace

CKPXConfigWizard::CKPXConfigWizard(const std::string& commandLineTail, QWidget* parent) : QDialog(parent) {
    InitResources();
    ApplyCommandLine(commandLineTail, Session());

    setObjectName(QStringLiteral("CKPXConfigWizard"));
    setWindowTitle(WindowCaption());
    setModal(true);
    // No minimum of its own beyond what the layout needs, whose lists
    // scroll: a fixed one larger than a scaled screen puts the buttons off it.
    resize(RoomOnScreen(*this));

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("header"));
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    header->setPalette(palette);
    headerTitle_ = new QLabel(header);
    QFont bold = headerTitle_->font();
    bold.setBold(true);
    headerTitle_->setFont(bold);
    headerSubtitle_ = new QLabel(header);
    headerSubtitle_->setIndent(16);
    auto* bitmap = new QLabel(header);
    bitmap->setObjectName(QStringLiteral("headerBitmap"));
    bitmap->setPixmap(QPixmap(QStringLiteral(":/bitmaps/header_%1.bmp").arg(kHeaderBitmapResource)));
    bitmap->setFixedSize(48, 48);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->addWidget(headerTitle_);
    headerTexts->addWidget(headerSubtitle_);
    headerTexts->addStretch();
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 8, 8, 8);
    headerLayout->addLayout(headerTexts, 1);
    headerLayout->addWidget(bitmap, 0, Qt::AlignTop);

    stack_ = new QStackedWidget(this);
    pages_ = {
        new CInfoPage(navigator_),     new CDeviceListPage(navigator_), new CUpdatePage(navigator_),
        new CImagesPage(navigator_),   new CReadyPage(navigator_),      new CProgressPage(navigator_),
        new CompletedPage(navigator_),
    };
    for (CPropertyPage* page : pages_) {
        stack_->addWidget(page);
        navigator_.AddPage(&page->Flow());
    }
    progressPage_ = static_cast<CProgressPage*>(pages_[kProgressPage]);
    // The job reports through the progress page and tells it when it ends.
    Session().progressPage = progressPage_;

    backButton_ = new QPushButton(tr("< &Back"), this);
    nextButton_ = new QPushButton(this);
    finishButton_ = new QPushButton(tr("&Finish"), this);
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    nextButton_->setObjectName(QStringLiteral("button3024_next"));
    // Enter always means the way forward, whichever control has the focus:
    // a button that took the focus must not become the default, or Enter on
    // Cancel (where the focus lands while the job disables Next) would close
    // the wizard before it shows the outcome. Space still presses the
    // focused button.
    for (QPushButton* button : {backButton_, nextButton_, finishButton_, cancelButton_}) button->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    const std::string notice = BusNotice(ProcessUsbBus());
    if (!notice.empty()) {
        auto* busNotice = new QLabel(QString::fromStdString(notice), this);
        busNotice->setObjectName(QStringLiteral("label_busNotice"));
        busNotice->setTextFormat(Qt::PlainText);
        // Elided by the layout rather than widening the wizard.
        busNotice->setMinimumWidth(1);
        buttons->addWidget(busNotice, 1);
    }
    buttons->addStretch();
    buttons->addWidget(backButton_);
    buttons->addWidget(nextButton_);
    buttons->addWidget(finishButton_);
    buttons->addSpacing(8);
    buttons->addWidget(cancelButton_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(Separator(this));
    layout->addWidget(stack_, 1);
    layout->addWidget(Separator(this));
    layout->addSpacing(8);
    auto* buttonRow = new QWidget(this);
    buttonRow->setLayout(buttons);
    buttons->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(buttonRow);

    connect(backButton_, &QPushButton::clicked, this, [this] { navigator_.Back(); });
    connect(nextButton_, &QPushButton::clicked, this, [this] { navigator_.Next(); });
    connect(finishButton_, &QPushButton::clicked, this, [this] {
        if (navigator_.Finish()) Close(QDialog::Accepted);
    });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { reject(); });

    navigator_.onChange = [this] { Refresh(); };
    // Button sets are posted: they reach the sheet through the event loop,
    // after the activation that posted them, from whichever thread.
    navigator_.onPosted = [this] {
        QMetaObject::invokeMethod(
            this, [this] { navigator_.DeliverPostedButtons(); }, Qt::QueuedConnection);
    };
}

CKPXConfigWizard::~CKPXConfigWizard() {
    if (Session().progressPage == progressPage_) Session().progressPage = nullptr;
    navigator_.onChange = nullptr;
    navigator_.onPosted = nullptr;
    for (CPropertyPage* page : pages_) delete page;
}

void CKPXConfigWizard::Begin() { navigator_.Start(kOperationPage); }

void CKPXConfigWizard::Refresh() {
    const int index = navigator_.CurrentIndex();
    if (index >= 0) {
        const WizardPageInfo& info = kWizardPages[static_cast<size_t>(index)];
        stack_->setCurrentIndex(index);
        headerTitle_->setText(info.useHeaderTitle ? QString::fromUtf8(info.headerTitle) : QString());
        headerSubtitle_->setText(info.useHeaderSubtitle ? QString::fromUtf8(info.headerSubtitle) : QString());
    }
    const int buttons = navigator_.Buttons();
    const bool finish = buttons & kWizardFinish;
    backButton_->setEnabled(buttons & kWizardBack);
    // Wizard style: Finish takes the place of Next.
    nextButton_->setVisible(!finish);
    finishButton_->setVisible(finish);
    nextButton_->setEnabled(buttons & kWizardNext);
    nextButton_->setText(QString::fromStdString(navigator_.NextCaption()));
    FollowTheWayForward(finish ? finishButton_ : nextButton_);
    switch (navigator_.State()) {
        case WizardNavigator::Outcome::Running: break;
        case WizardNavigator::Outcome::Finished: Close(QDialog::Accepted); break;
        case WizardNavigator::Outcome::Cancelled: Close(QDialog::Rejected); break;
    }
}

void CKPXConfigWizard::FollowTheWayForward(QPushButton* forward) {
    forward->setDefault(true);  // and the other one no longer is
    QPushButton* usable = forward->isEnabled() ? forward : nullptr;
    if (usable == usableForward_) return;
    usableForward_ = usable;
    // The way forward opens again at the job's end (and on the last page):
    // the focus is then wherever Qt put it while the button was away, on
    // Cancel or in the job's log, and the next key belongs to the outcome.
    if (usable) usable->setFocus(Qt::OtherFocusReason);
}

void CKPXConfigWizard::Close(int result) {
    if (closing_) return;
    closing_ = true;
    done(result);
}

void CKPXConfigWizard::reject() {
    // Cancel, Escape: the current page decides; an accepted cancel closes
    // the sheet through Refresh.
    navigator_.Cancel();
}

void CKPXConfigWizard::closeEvent(QCloseEvent* event) {
    if (closing_ || navigator_.Cancel()) {
        closing_ = true;
        event->accept();
    } else {
        event->ignore();
    }
}
