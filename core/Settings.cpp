#include "core/Settings.h"

#include "core/Banner.h"
#include "core/IniReader.h"
#include "core/LoadedDialog.h"
#include "core/NumberText.h"
#include "core/StringTable.h"
#include "platform/ComPorts.h"
#include "platform/MsgBox.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kHighestListedPort = 100;
constexpr int kHighestPort = 32767;
}  // namespace

void Settings::showFor(QWidget* owner)
{
    loadedDialog<Settings>(owner).exec();
}

Settings::Settings(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Settings"));
    setWindowTitle(LoadResString(160));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new Banner(this));

    auto* Frame1 = new QGroupBox(LoadResString(161), this);
    auto* frameLayout = new QVBoxLayout(Frame1);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(new QLabel(QStringLiteral("Comm"), Frame1));
    CommPortNumber = new QLineEdit(Frame1);
    CommPortNumber->setObjectName(QStringLiteral("CommPortNumber"));
    CommPortNumber->setToolTip(QStringLiteral("Enter a Comm Port number. Must be a number greater than 0."));
    CommPortNumber->installEventFilter(this);
    portRow->addWidget(CommPortNumber);
    frameLayout->addLayout(portRow);
    AvailablePorts = new QListWidget(Frame1);
    AvailablePorts->setObjectName(QStringLiteral("AvailablePorts"));
    frameLayout->addWidget(AvailablePorts);
    layout->addWidget(Frame1);

    auto* buttons = new QHBoxLayout;
    auto* SaveExit = new QPushButton(LoadResString(162), this);
    auto* Cancel = new QPushButton(LoadResString(141), this);
    // The buttons check the port box themselves; taking the focus would check it twice.
    SaveExit->setFocusPolicy(Qt::NoFocus);
    Cancel->setFocusPolicy(Qt::NoFocus);
    SaveExit->setDefault(true);
    connect(SaveExit, &QPushButton::clicked, this, &Settings::SaveExit_Click);
    connect(Cancel, &QPushButton::clicked, this, &Settings::Cancel_Click);
    buttons->addStretch();
    buttons->addWidget(SaveExit);
    buttons->addWidget(Cancel);
    layout->addLayout(buttons);

    const auto port = NumberText::roundHalfEven(NumberText::leadingNumber(ReadIni(QStringLiteral("comm"),
                                                                                  QStringLiteral("commport"),
                                                                                  QStringLiteral("1"))));
    CommPortNumber->setText(QString::number(port.value_or(0)));

    AvailablePorts->addItem(QStringLiteral("Available Comm Ports List"));
    AvailablePorts->addItem(QStringLiteral("(for display only, enter value above)"));
    for (int n = 1; n <= kHighestListedPort; ++n) {
        if (PortExists(n))
            AvailablePorts->addItem(QStringLiteral("Comm %1").arg(n));
    }
}

bool Settings::checkPortNumber()
{
    const auto typed = NumberText::parseDecimal(CommPortNumber->text());
    const auto port = typed ? NumberText::roundHalfEven(*typed) : std::nullopt;
    QString complaint;
    if (!typed)
        complaint = QStringLiteral("Please enter a valid number");
    else if (!port ? *typed > 0 : *port > kHighestPort)
        complaint = QStringLiteral("Please enter a valid number (no greater than 32767)");
    else if (!port || *port < 1)
        complaint = QStringLiteral("Please enter a valid number (greater than 0)");
    if (complaint.isEmpty())
        return true;
    MsgBox::show(complaint, MsgBox::Buttons::Ok, MsgBox::Icon::Critical);
    CommPortNumber->setFocus();
    return false;
}

void Settings::SaveExit_Click()
{
    if (!checkPortNumber())
        return;
    const auto port = NumberText::roundHalfEven(NumberText::leadingNumber(CommPortNumber->text()));
    // Unstored, the dialog stays open, so that the operator can free the disk or the file and try again.
    if (const auto failure = WriteIni(QStringLiteral("comm"), QStringLiteral("commport"),
                                      NumberText::format(static_cast<double>(*port)))) {
        reportSettingsNotStored(*failure);
        return;
    }
    hide();
}

void Settings::Cancel_Click()
{
    if (checkPortNumber())
        hide();
}

bool Settings::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == CommPortNumber && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // A message box or another window taking the focus is no leaving of the box.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            QPointer<Settings> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self && self->isVisible())
                    self->checkPortNumber();
            });
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Settings::closeEvent(QCloseEvent* event)
{
    // The close box unloads the dialog; the next opening loads it afresh.
    event->accept();
    unloadDialog(*this);
}
