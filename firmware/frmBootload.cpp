/*
 * Provides the firmware-update dialog, which drives a serial bootloader through `comms_`, the
 * state shared by every command: the port handle, the settings read from the boot ini, the device
 * profile and `BusyFlag`. Toolbar clicks go through `Toolbar1_ButtonClick`, which lets only one
 * command run at a time. Connect opens the port and reads the device's version, id, profile and
 * reset vector, and Write, Erase and Run need that open port. A write sends only what
 * `cmdBrowse_Click` split out of a HEX file into the work files. Abort, Close and the window's
 * closing clear `BusyFlag` so a running transfer stops, and the last two also set
 * `closeRequested_`, which `writeDevice` checks between its steps.
 */
#include "firmware/frmBootload.h"

#include "core/EscapeKey.h"
#include "core/Globals.h"
#include "core/IniReader.h"
#include "core/LinkTracing.h"
#include "core/NumberText.h"
#include "firmware/HexImport.h"
#include "platform/FileDialog.h"
#include "platform/MsgBox.h"
#include "platform/ProgramStarter.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>

namespace {

// Status-line texts shared by the connect, write, erase and disconnect paths.
const QString kNotConnected = QStringLiteral("Not connected...");
const QString kFinished = QStringLiteral("Finished operation...");
const QString kAborted = QStringLiteral("Operation aborted...");
const QString kFailedToWrite = QStringLiteral("Failed to write device...");
// The work files could not be read as one image: the box has said why, and the device is untouched.
const QString kNothingSent = QStringLiteral("Nothing was sent to the device...");
const QString kNoProfile = QStringLiteral("No usable device profile...");
// The boot ini section in which `ConnectDevice` looks up the device's name by the id read from the
// device.
const QString kDeviceList = QStringLiteral("DEVICELIST");
// What the desktop opens a text file with when P24qp.ini names no editor.
const QString kDesktopOpener = QStringLiteral("xdg-open");
// How far `eraseDevice` moves the flash range's end down when the operator keeps the configuration
// word on a type-2 device; an end of 0x2AC00 becomes 0x2A800.
constexpr std::int32_t kConfigWordAddresses = 0x400;
// Status-bar labels are numbered 1 to `kPanels` and kept in `panels_` at index number minus one.
constexpr int kPanels = 5;

// The last-chosen item of a group carries the check mark.
void checkOnly(const std::span<QAction*> items, QAction* chosen)
{
    // Every item's check mark is set, not only the chosen one's, so the previous choice loses its
    // mark; a `chosen` outside `items` leaves the whole group unchecked.
    for (QAction* item : items)
        item->setChecked(item == chosen);
}

// An editor runs on its own, detached. The desktop's opener hands the file on, its exit code saying
// whether it found a program for it (without a desktop it finds none); it may also wait for that
// program, which then outlives the window and this program.
void startWithoutWaiting(const QString& program, const QStringList& arguments, std::function<void()> failed)
{
    // Only the desktop opener is started through `startChecked`, whose failure callback covers an
    // opener that finds no program; any other editor counts as failed only when it cannot be
    // started at all.
    if (program == kDesktopOpener)
        ProgramStarter::startChecked(program, arguments, std::move(failed));
    else if (!QProcess::startDetached(program, arguments))
        failed();
}

}  // namespace

// `startProgram_` is a stored callable, so the way `openErrorLog` launches the editor is held in a
// member rather than called directly.
frmBootload::frmBootload(QWidget* parent, const QString& bootIniPath)
    : QDialog(parent), ini_(bootIniPath),
      startProgram_(startWithoutWaiting)
{
    setObjectName(QStringLiteral("frmBootload"));
    ignoreEscapeKey(*this);
    setWindowTitle(QStringLiteral("Firmware Update - Type B"));
    comms_.workFolder = DataPath;
    // Status text coming from the comms layer lands in the status panel; the lambda runs only
    // later, after `buildControls` has created `panels_`.
    comms_.showStatus = [this](const QString& text) { setPanel(StatusPanel, text); };
    buildControls();
    buildMenus();
    // Runs last because it calls `SetMenuState` and `M_FPBaud_Click`, and both need the toolbar
    // and menus built above.
    Form_Load();
}

frmBootload::~frmBootload()
{
    // Closes an open port when the dialog is destroyed.
    Form_Unload();
}

void frmBootload::buildControls()
{
    auto* layout = new QVBoxLayout(this);

    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    // The action's object name is its key, which is how `toolButton(key)` finds it again and which
    // key `Toolbar1_ButtonClick` receives.
    const auto addButton = [this](const QString& key, const QString& caption, const QString& tooltip) {
        QAction* button = Toolbar1->addAction(caption);
        button->setObjectName(key);
        button->setToolTip(tooltip);
        connect(button, &QAction::triggered, this, [this, key] { Toolbar1_ButtonClick(key); });
        return button;
    };
    addButton(QStringLiteral("Open"), QStringLiteral("Open"), QStringLiteral("Open HEX File"));
    Toolbar1->addSeparator();
    addButton(QStringLiteral("Abort"), QStringLiteral("Abort"), QStringLiteral("Abort Operation"));
    Toolbar1->addSeparator();
    // Connect is checkable; its check state, already toggled by the click, decides between
    // connecting and disconnecting.
    addButton(QStringLiteral("Connect"), QStringLiteral("Connect"), QStringLiteral("Connect to Device"))->setCheckable(true);
    addButton(QStringLiteral("Write"), QStringLiteral("Write"), QStringLiteral("Write Device"));
    addButton(QStringLiteral("Erase"), QStringLiteral("Erase"), QStringLiteral("Erase Device"));
    Toolbar1->addSeparator();
    addButton(QStringLiteral("Run"), QStringLiteral("Run"), QStringLiteral("Normal Execution Mode"));
    layout->addWidget(Toolbar1);

    Frame1 = new QGroupBox(QStringLiteral("Source File"), this);
    auto* frameLayout = new QHBoxLayout(Frame1);
    txtFileName = new QLineEdit(Frame1);
    txtFileName->setObjectName(QStringLiteral("txtFileName"));
    frameLayout->addWidget(txtFileName);
    layout->addWidget(Frame1);

    auto* buttons = new QHBoxLayout;
    const auto addPushButton = [this, buttons](const char* name, const QString& caption) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(QLatin1String(name));
        // Without this, Enter in the file-name box would press one of these buttons as the
        // dialog's default.
        button->setAutoDefault(false);
        buttons->addWidget(button);
        return button;
    };
    cmdBrowse = addPushButton("cmdBrowse", QStringLiteral("&Open File"));
    cmdBreak = addPushButton("cmdBreak", QStringLiteral("&Abort"));
    cmdDownload = addPushButton("cmdDownload", QStringLiteral("&Download"));
    Close = addPushButton("Close", QStringLiteral("Close"));
    layout->addLayout(buttons);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmBootload::cmdBrowse_Click);
    connect(cmdBreak, &QPushButton::clicked, this, &frmBootload::cmdBreak_Click);
    connect(Close, &QPushButton::clicked, this, &frmBootload::Close_Click);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // The event filter on each label is what lets `eventFilter` turn a click into a panel number;
    // only the status panel stretches.
    for (int panel = 1; panel <= kPanels; ++panel) {
        auto* label = new QLabel(StatusBar1);
        label->setObjectName(QStringLiteral("Panel%1").arg(panel));
        label->installEventFilter(this);
        StatusBar1->addPermanentWidget(label, panel == StatusPanel ? 1 : 0);
        panels_.append(label);
    }
    setPanel(StatusPanel, QStringLiteral("Status"));
    panels_[0]->setToolTip(QStringLiteral("Right click for memory read/write settings."));
    setPanel(DevicePanel, QStringLiteral("UNKNOWN"));
    panels_[1]->setToolTip(QStringLiteral("PIC device, right click to select."));
    layout->addWidget(StatusBar1);
}

void frmBootload::buildMenus()
{
    M_Program = new QMenu(QStringLiteral("Program"), this);
    M_Program->setObjectName(QStringLiteral("M_Program"));
    M_PDevSelector = M_Program->addAction(QStringLiteral("Device Selector"));
    M_Program->addSeparator();
    const QString areas[] = {QStringLiteral("FLASH"), QStringLiteral("EEDATA"), QStringLiteral("CONFIG"),
                             QStringLiteral("USERID")};
    // Items 1 to 4 are FLASH, EEDATA, CONFIG and USERID; they have no click handler, because Qt
    // toggles the check mark and `writeDevice` and `eraseDevice` read it.
    for (int index = 1; index <= 4; ++index) {
        QAction* item = M_Program->addAction(areas[index - 1]);
        item->setObjectName(QStringLiteral("M_MemAccess%1").arg(index));
        item->setCheckable(true);
        item->setChecked(index <= 2);  // a click toggles the item's own check mark
        M_MemAccess[static_cast<std::size_t>(index - 1)] = item;
    }
    M_Program->addSeparator();
    M_PSendCfg = M_Program->addAction(QStringLiteral("Send Config"));
    // Kept so that `SetMenuState` can hide this separator together with Send Config.
    M_PSendCfgSeparator = M_Program->addSeparator();
    M_About = M_Program->addAction(QStringLiteral("About"));

    M_PortSettings = new QMenu(QStringLiteral("PortSettings"), this);
    M_PortSettings->setObjectName(QStringLiteral("M_PortSettings"));
    for (int index = 1; index <= 4; ++index) {
        // The item's text (COM1 to COM4) becomes `comms_.portName` when it is chosen.
        QAction* item = M_PortSettings->addAction(QStringLiteral("COM%1").arg(index));
        item->setObjectName(QStringLiteral("M_FPPort%1").arg(index));
        item->setCheckable(true);
        item->setChecked(index == 1);
        connect(item, &QAction::triggered, this, [this, index] { M_FPPort_Click(index); });
        M_FPPort[static_cast<std::size_t>(index - 1)] = item;
    }

    M_BitRateSettings = new QMenu(QStringLiteral("BitRatetSettings"), this);
    M_BitRateSettings->setObjectName(QStringLiteral("M_BitRateSettings"));
    // The chosen item's text is parsed into `comms_.bitRate`; 9600 is checked here, but
    // `Form_Load` then picks the rate from `bitrateindex`.
    const int rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    for (int index = 1; index <= 8; ++index) {
        QAction* item = M_BitRateSettings->addAction(QString::number(rates[index - 1]));
        item->setObjectName(QStringLiteral("M_FPBaud%1").arg(index));
        item->setCheckable(true);
        item->setChecked(rates[index - 1] == 9600);
        connect(item, &QAction::triggered, this, [this, index] { M_FPBaud_Click(index); });
        M_FPBaud[static_cast<std::size_t>(index - 1)] = item;
    }
}

QString frmBootload::panelText(int panel) const
{
    // `panel` is 1-based and must lie between 1 and `kPanels`.
    return panels_[panel - 1]->text();
}

void frmBootload::setPanel(int panel, const QString& text)
{
    panels_[panel - 1]->setText(text);
}

QAction* frmBootload::toolButton(const QString& key) const
{
    // Looks the action up by the object name given in `addButton`, and returns null for a key that
    // has no button.
    return Toolbar1->findChild<QAction*>(key);
}

void frmBootload::Form_Load()
{
    SetMenuState(0);
    try {
        // Reading the settings may throw `BootIniError`, which skips the remaining steps and shows
        // the error text in the status panel.
        comms_.settings.read(ini_);
        if (comms_.settings.selectDevWin != 0)
            throw BootIniError("This program has no device selector window (selectdevwin)");
        // Each range starts with its low and high ends equal; `profile.read` on connect is what
        // reads the profile from the ini.
        comms_.profile.pmRangeLow = 0x200;
        comms_.profile.pmRangeHigh = 0x200;
        comms_.profile.cfgRangeLow = 0x300000;
        comms_.profile.cfgRangeHigh = 0x300000;
        comms_.profile.usrRangeLow = 0x200000;
        comms_.profile.usrRangeHigh = 0x200000;
        // The port number is the leading number of the ini text, rounded half to even: 2.5 gives
        // COM2, and text with no number gives COM1.
        const auto port = NumberText::roundHalfEven(
            NumberText::leadingNumber(ReadIni(QStringLiteral("comm"), QStringLiteral("commport"), QStringLiteral("1"))));
        comms_.portName = QStringLiteral("COM%1").arg(port.value_or(1));
        setPanel(PortPanel, comms_.portName);
        // `bitrateindex` must lie between 1 and 8, one per rate item; index 4 selects 9600. Any
        // other value ends loading with a core error.
        const std::int32_t bitRateIndex = ini_.wholeNumber(QStringLiteral("PIC24FBOOT"), QStringLiteral("bitrateindex"));
        if (bitRateIndex < 1 || bitRateIndex > static_cast<int>(M_FPBaud.size()))
            throw BootIniError("Control array element does not exist (bitrateindex)");
        // Also runs `DisconnectDevice`, which does nothing to the port here because none is open
        // yet.
        M_FPBaud_Click(bitRateIndex);
        setPanel(StatusPanel, kNotConnected);
    } catch (const BootIniError& error) {
        setPanel(StatusPanel, QStringLiteral("Core error:  ") + QString::fromUtf8(error.what()));
    }
}

void frmBootload::Form_Unload()
{
    comms_.BusyFlag = 0;
    // A handle above zero means a port is open; 0 and -1 both mean closed.
    if (comms_.PortHandle > 0)
        ClosePIC(comms_.PortHandle);
    comms_.PortHandle = 0;
}

void frmBootload::ConnectDevice()
{
    try {
        // An already-open port is reused, so pressing Connect again only rereads the device.
        if (comms_.PortHandle <= 0) {
            // Builds a trace label such as "COM1 9600,N,8,1" for the traced link.
            const QString line = QStringLiteral("%1 %2,N,8,1").arg(comms_.portName).arg(comms_.bitRate);
            // The port is wrapped in a `TracedLink`, and the shared pointer in the returned
            // wrapping keeps that link alive as long as the wrapping.
            comms_.PortHandle = OpenPIC(comms_.portName, comms_.bitRate, comms_.settings.commTimeOut,
                                        [line](ByteStream& port) {
                                            auto traced = std::make_shared<TracedLink>(port, QStringLiteral("bootloader"), line);
                                            return PicLinkWrapping{traced, &traced->stream()};
                                        });
            // A negative handle means the open failed; the Connect button is unchecked so that it
            // does not show a connection.
            if (comms_.PortHandle < 0) {
                setPanel(StatusPanel, QStringLiteral("Failed to open port..."));
                toolButton(QStringLiteral("Connect"))->setChecked(false);
                return;
            }
        }
        const QString version = comms_.ReadBootVersion();
        setPanel(VersionPanel, version);
        // An empty version is only reported, and the connection goes on.
        if (version.isEmpty())
            setPanel(StatusPanel, QStringLiteral("No firmware version available..."));
        // With device mode 0 the id is read from the device and its name is taken from the
        // DEVICELIST section; with any other mode the profile's id and name are left as they were.
        if (comms_.settings.deviceMode == 0) {
            comms_.profile.id = comms_.ReadDeviceId();
            comms_.profile.name = ini_.ReadBootIni(kDeviceList, comms_.profile.id);
        }
        comms_.profile.userResetVector = comms_.settings.userResetVector;
        comms_.profile.bootDelay = comms_.settings.bootDelay;
        comms_.profile.read(ini_);

        // Sends the first five bytes and accepts a reply of up to 21; reply bytes 5 to 12 become
        // the reset-vector text, eight two-digit hex values each followed by a space, such as "04
        // 00 ...".
        std::array<quint8, 21> buffer{0x01, 0x02, 0x00, 0x00, 0x00};
        if (SendGetPacket(comms_.PortHandle, buffer, 5, static_cast<int>(buffer.size()), 5) < 0) {
            setPanel(StatusPanel, QStringLiteral("Reset Vector not read"));
        } else {
            comms_.profile.resetVector.clear();
            for (int i = 5; i <= 12; ++i)
                comms_.profile.resetVector += PadHex(buffer[static_cast<std::size_t>(i)], 2) + QLatin1Char(' ');
        }
        // The status ends on "Device found..." in either branch, and mode 1 enables Abort, Write
        // and Erase.
        setPanel(DevicePanel, comms_.profile.name);
        setPanel(StatusPanel, QStringLiteral("Device found..."));
        SetMenuState(1);
    } catch (const BootIniError& error) {
        setPanel(StatusPanel, QStringLiteral("Core error:  ") + QString::fromUtf8(error.what()));
    }
}

void frmBootload::DisconnectDevice()
{
    // Clearing `BusyFlag` first, then handling pending events, lets a running transfer see the
    // stop before the port is closed.
    comms_.BusyFlag = 0;
    QCoreApplication::processEvents();
    if (comms_.PortHandle > 0) {
        ClosePIC(comms_.PortHandle);
        // -1 marks the port closed, so the next Connect opens it again.
        comms_.PortHandle = -1;
    }
    toolButton(QStringLiteral("Connect"))->setChecked(false);
    setPanel(StatusPanel, kNotConnected);
    setPanel(DevicePanel, QStringLiteral(" "));
    SetMenuState(0);
}

void frmBootload::SetMenuState(int mode)
{
    // Every call first re-enables the settings menus and hides Send Config; the mode bits and the
    // device type then narrow that down.
    toolButton(QStringLiteral("Connect"))->setEnabled(true);
    toolButton(QStringLiteral("Open"))->setEnabled(true);
    for (QAction* item : M_FPPort)
        item->setEnabled(true);
    for (QAction* item : M_FPBaud)
        item->setEnabled(true);
    for (QAction* item : M_MemAccess)
        item->setEnabled(true);
    M_PSendCfg->setVisible(false);
    M_PSendCfgSeparator->setVisible(false);

    if (mode & 1) {
        for (const char* key : {"Abort", "Write", "Erase"})
            toolButton(QLatin1String(key))->setEnabled(true);
        M_PSendCfg->setVisible(true);
        M_PSendCfgSeparator->setVisible(true);
        M_Program->setEnabled(true);
    }
    // Mode bit 2 is set while a write or erase runs, and locks the memory, rate and port choices
    // until `SetMenuState(1)`.
    if (mode & 2) {
        M_PSendCfg->setVisible(false);
        toolButton(QStringLiteral("Connect"))->setEnabled(true);
        for (QAction* item : M_MemAccess)
            item->setEnabled(false);
        for (QAction* item : M_FPBaud)
            item->setEnabled(false);
        for (QAction* item : M_FPPort)
            item->setEnabled(false);
    }
    // A hidden area is also unchecked, so a write or erase skips it; on a type-2 device only FLASH
    // stays checked, so a write sends program memory alone.
    const auto hideArea = [this](MemoryArea area) {
        M_MemAccess[area]->setVisible(false);
        M_MemAccess[area]->setChecked(false);
    };
    const auto showArea = [this](MemoryArea area) {
        M_MemAccess[area]->setVisible(true);
        M_MemAccess[area]->setChecked(true);
    };
    switch (comms_.profile.deviceType) {
    case 0:
        hideArea(Config);
        hideArea(UserId);
        M_PSendCfg->setVisible(false);
        M_PSendCfgSeparator->setVisible(false);
        break;
    case 1:
        showArea(EeData);
        showArea(Config);
        hideArea(UserId);
        M_PSendCfg->setVisible(true);
        break;
    case 2:
        hideArea(EeData);
        hideArea(Config);
        hideArea(UserId);
        M_PSendCfg->setVisible(false);
        break;
    default:
        break;
    }
}

void frmBootload::Toolbar1_ButtonClick(const QString& key)
{
    // Abort bypasses the one-command guard so that it can stop the command now running.
    if (key == u"Abort") {
        cmdBreak_Click();
        return;
    }
    // One command at a time: a command asked for while another runs is refused.
    if (commandRunning_) {
        if (key == u"Connect")
            toolButton(key)->setChecked(true);  // the click must not release a connection in use
        return;
    }
    if (key == u"Open") {
        cmdBrowse_Click();
        return;
    }
    // `closeRequested_` is cleared for each command, so a close from an earlier command does not
    // end this one.
    commandRunning_ = true;
    closeRequested_ = false;
    if (key == u"Connect") {
        if (toolButton(key)->isChecked())
            ConnectDevice();
        else
            DisconnectDevice();
    } else if (key == u"Write") {
        writeDevice();
    } else if (key == u"Erase") {
        eraseDevice();
    } else if (key == u"Run") {
        runDevice();
    }
    commandRunning_ = false;
}

bool frmBootload::profileUsable()
{
    // On false the status says so; callers then return before changing the cursor or the menu
    // state.
    if (comms_.profile.usable())
        return true;
    setPanel(StatusPanel, kNoProfile);
    return false;
}

// Returns whether the write command should go on: true after success, and true after a failure as
// well, though with `failed` set, which later keeps Verify Ok from being sent.
bool frmBootload::reportWrite(qint16 result, bool& failed)
{
    switch (result) {
    case BootDone:
        setPanel(StatusPanel, kFinished);
        return true;
    case BootAborted:
        setPanel(StatusPanel, kAborted);
        return false;
    // A verify error restores the menu and the cursor here because the caller returns at once, and
    // the log is opened for the operator.
    case BootVerifyErrors:
        setPanel(StatusPanel, QStringLiteral("Verify error received..."));
        SetMenuState(1);
        QApplication::restoreOverrideCursor();
        openErrorLog();
        return false;
    default:
        setPanel(StatusPanel, kFailedToWrite);
        failed = true;
        return true;
    }
}

void frmBootload::openErrorLog()
{
    // The editor setting is split into a program and its arguments, falling back to the desktop
    // opener; the error log's path is appended as the last argument.
    QStringList command = QProcess::splitCommand(comms_.settings.editor);
    if (command.isEmpty())
        command.append(kDesktopOpener);
    const QString program = command.takeFirst();
    const QString log = comms_.workFilePath(comms_.settings.errorLog);
    // Without its editor the operator would not know that the log exists, nor where. The box needs
    // no window: the opener may end after this one has closed.
    startProgram_(program, command << log, [program, log] {
        MsgBox::show(QStringLiteral("The verify errors could not be shown with \"%1\".\nThey are listed in %2")
                         .arg(program, QDir::toNativeSeparators(log)),
                     MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation);
    });
}

HexImport::WorkFiles frmBootload::workFiles() const
{
    // The same three paths, in this order, are written by the HEX import and read back by
    // `writeDevice`.
    return {comms_.workFilePath(comms_.settings.progMem), comms_.workFilePath(comms_.settings.eeData),
            comms_.workFilePath(comms_.settings.config)};
}

void frmBootload::writeDevice()
{
    // A profile is needed only when flash or EE data is to be written.
    if ((M_MemAccess[Flash]->isChecked() || M_MemAccess[EeData]->isChecked()) && !profileUsable())
        return;
    // The image comes from the work files of one import, never from a set half in place, read
    // before the device is written: an import meanwhile, here or in another copy, changes nothing.
    const std::optional<HexImport::WorkImage> image = HexImport::ReadWorkImage(workFiles());
    if (!image) {
        setPanel(StatusPanel, kNothingSent);
        return;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    SetMenuState(2);
    bool failed = false;
    bool goOn = true;
    if (M_MemAccess[Flash]->isChecked()) {
        // Program memory uses the profile's block size and bytes per address, while EE data is
        // written one byte per address.
        const qint16 result = comms_.WriteMemoryFile(comms_.profile.writeBlock, comms_.profile.bytesPerAddr,
                                                     PicBoot::WriteFlash, image->progMem);
        goOn = reportWrite(result, failed);
        // `reportWrite` has already restored the menu and the cursor for a verify error, so the
        // command ends here.
        if (result == BootVerifyErrors)
            return;
    }
    // A window closed during the program-memory write ends the whole command.
    goOn = goOn && !closeRequested_;
    if (goOn && M_MemAccess[EeData]->isChecked()) {
        const qint16 result = comms_.WriteMemoryFile(1, 1, PicBoot::WriteEeData, image->eeData);
        goOn = reportWrite(result, failed);
        if (result == BootVerifyErrors)
            return;
    }
    // Verify Ok is sent only when every chosen write succeeded and the window was not closed; with
    // neither area checked it is sent straight away. One byte goes out and up to six come back.
    if (goOn && !failed && !closeRequested_) {
        std::array<quint8, 6> buffer{PicBoot::VerifyOk};
        if (SendGetPacket(comms_.PortHandle, buffer, 1, static_cast<int>(buffer.size()), 5) < 0)
            setPanel(StatusPanel, QStringLiteral("Verify Ok command failed..."));
    }
    SetMenuState(1);
    QApplication::restoreOverrideCursor();
}

void frmBootload::eraseDevice()
{
    if (M_MemAccess[Flash]->isChecked() && !profileUsable())
        return;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    SetMenuState(2);
    if (M_MemAccess[Flash]->isChecked()) {
        std::int32_t endAddress = comms_.profile.pmRangeHigh;
        bool erase = true;
        // The cursor is restored around the question so the box does not show the busy cursor;
        // Cancel skips the erase, and No keeps the configuration word by shortening the range.
        if (comms_.profile.deviceType == 2) {
            QApplication::restoreOverrideCursor();
            const MsgBox::Answer answer = MsgBox::show(QStringLiteral("Erase Flash Configuration Word?"),
                                                       MsgBox::Buttons::YesNoCancel);
            QApplication::setOverrideCursor(Qt::BusyCursor);
            if (answer == MsgBox::Answer::Cancel) {
                setPanel(StatusPanel, kAborted);
                erase = false;
            } else if (answer == MsgBox::Answer::No) {
                endAddress -= kConfigWordAddresses;
            }
        }
        if (erase) {
            const qint16 result = comms_.EraseMemoryRange(comms_.profile.pmRangeLow, endAddress);
            // Any result other than done or aborted is reported as a failed write.
            setPanel(StatusPanel, result == BootDone ? kFinished : result == BootAborted ? kAborted : kFailedToWrite);
        }
    }
    SetMenuState(1);
    QApplication::restoreOverrideCursor();
}

void frmBootload::runDevice()
{
    // Run mode is sent over the open port before the port is closed, and the status line is set
    // last so it is not replaced by `DisconnectDevice`'s text.
    comms_.SendRunMode();
    DisconnectDevice();
    setPanel(StatusPanel, QStringLiteral("Run mode is set..."));
}

void frmBootload::cmdBrowse_Click()
{
    // Refused while a command runs; the flag is then held during the split so that toolbar
    // commands are refused while the work files are being written.
    if (commandRunning_)
        return;
    const QString path = FileDialog::choose(
        this, FileDialog::Request(FileDialog::Mode::Open, QStringLiteral("INHEX32 Files (*.HEX)|*.HEX|All Files (*.*)|*.*"))
                  .withTitle(QStringLiteral("Open HEX File"))
                  .withFlags(FileDialog::Flag::HideReadOnly));
    if (path.isEmpty())
        return;
    txtFileName->setText(path);
    // The path is stored even when the import then fails.
    comms_.hexPath = path;
    commandRunning_ = true;
    const qint16 result = HexImport::SplitHexFile(path, workFiles());
    commandRunning_ = false;
    // A positive result means the import succeeded; a work-file write failure is told apart from a
    // bad HEX file.
    setPanel(StatusPanel, result > 0                                   ? QStringLiteral("HEX file imported...")
                          : result == HexImport::WorkFileUnwritable ? QStringLiteral("Work files not written...")
                                                                    : QStringLiteral("Invalid HEX file..."));
}

void frmBootload::cmdBreak_Click()
{
    // Only clears the flag; the running transfer loop notices it and stops.
    comms_.BusyFlag = 0;
}

void frmBootload::Close_Click()
{
    // A write or erase under way ends at its next block rather than run on unseen.
    comms_.BusyFlag = 0;
    closeRequested_ = true;
    // Hides the window instead of closing it; `closeRequested_` still stops a write between its
    // memory areas.
    hide();
}

void frmBootload::closeEvent(QCloseEvent* event)
{
    comms_.BusyFlag = 0;
    // The same stop as Close, for the window's own close button.
    closeRequested_ = true;
    QDialog::closeEvent(event);
}

void frmBootload::M_FPPort_Click(int index)
{
    // A port change takes effect only on the next open, so the current connection is closed first.
    DisconnectDevice();
    QAction* chosen = M_FPPort[static_cast<std::size_t>(index - 1)];
    checkOnly(M_FPPort, chosen);
    comms_.portName = chosen->text();
    setPanel(PortPanel, comms_.portName);
    SetMenuState(0);
}

void frmBootload::M_FPBaud_Click(int index)
{
    DisconnectDevice();
    QAction* chosen = M_FPBaud[static_cast<std::size_t>(index - 1)];
    checkOnly(M_FPBaud, chosen);
    // The rate is the item's text read as a number: "19200" gives 19200.
    comms_.bitRate = chosen->text().toInt();
    setPanel(BitRatePanel, chosen->text());
    SetMenuState(0);
}

void frmBootload::StatusBar1_MouseDown(int panel, Qt::MouseButton button)
{
    // Every click records the panel, but only a right click opens a menu, and only the status,
    // port and bit-rate panels have one.
    lastPanel_ = panel;
    if (button != Qt::RightButton)
        return;
    QMenu* menu = lastPanel_ == StatusPanel ? M_Program
                  : lastPanel_ == PortPanel ? M_PortSettings
                  : lastPanel_ == BitRatePanel ? M_BitRateSettings
                                               : nullptr;
    if (menu)
        menu->popup(QCursor::pos());
}

bool frmBootload::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // Maps the clicked label to its 1-based panel number; the event is then passed on and not
        // consumed.
        const auto index = panels_.indexOf(qobject_cast<QLabel*>(watched));
        if (index >= 0)
            StatusBar1_MouseDown(static_cast<int>(index) + 1, static_cast<QMouseEvent*>(event)->button());
    }
    return QDialog::eventFilter(watched, event);
}
