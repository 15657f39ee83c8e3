#pragma once

#include "firmware/BootloaderIni.h"
#include "firmware/BootloaderOperations.h"
#include "firmware/HexImport.h"

#include <QDialog>
#include <QStringList>

#include <array>
#include <functional>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QToolBar;

// "Firmware Update - Type B": imports an Intel HEX file into the work files, connects to a PIC24
// device through its serial bootloader, writes it with read-back verification, erases it and
// starts its application. One command runs at a time; Abort and Close stay live and end a running
// write or erase at its next block.
class frmBootload : public QDialog {
    Q_OBJECT
public:
    // Starts a program with arguments, without waiting; calls `failed` when the program could not be
    // started or, for the desktop's opener, found nothing to open the file with (possibly later).
    using ProgramStarter =
        std::function<void(const QString& program, const QStringList& arguments, std::function<void()> failed)>;

    // Status-bar panels by their number.
    enum Panel { StatusPanel = 1, DevicePanel = 2, VersionPanel = 3, PortPanel = 4, BitRatePanel = 5 };

    explicit frmBootload(QWidget* parent = nullptr, const QString& bootIniPath = BootIni::defaultPath());
    ~frmBootload() override;

    QString panelText(int panel) const;
    PicComms& comms() { return comms_; }
    // The verify error log is opened with this (the desktop's opener by default).
    void setProgramStarter(ProgramStarter starter) { startProgram_ = std::move(starter); }

    QToolBar* Toolbar1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLineEdit* txtFileName = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QPushButton* cmdBreak = nullptr;
    QPushButton* cmdDownload = nullptr;
    QPushButton* Close = nullptr;

    QMenu* M_Program = nullptr;
    QMenu* M_PortSettings = nullptr;
    QMenu* M_BitRateSettings = nullptr;
    QAction* M_PDevSelector = nullptr;
    std::array<QAction*, 4> M_MemAccess{};
    QAction* M_PSendCfg = nullptr;
    QAction* M_PSendCfgSeparator = nullptr;
    QAction* M_About = nullptr;
    std::array<QAction*, 4> M_FPPort{};
    std::array<QAction*, 8> M_FPBaud{};

    void Toolbar1_ButtonClick(const QString& key);
    void cmdBrowse_Click();
    void cmdBreak_Click();
    void Close_Click();
    void M_FPPort_Click(int index);
    void M_FPBaud_Click(int index);
    // A press on a status panel: it is remembered, and the right button pops up its menu.
    void StatusBar1_MouseDown(int panel, Qt::MouseButton button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum MemoryArea { Flash = 0, EeData = 1, Config = 2, UserId = 3 };

    void buildControls();
    void buildMenus();
    void Form_Load();
    void Form_Unload();
    void ConnectDevice();
    void DisconnectDevice();
    void SetMenuState(int mode);
    void writeDevice();
    void eraseDevice();
    void runDevice();
    // False, with the status saying why, when no device profile can lay out a write or erase.
    bool profileUsable();
    // The handling of a write's result; false when the write command ends here.
    bool reportWrite(qint16 result, bool& failed);
    void setPanel(int panel, const QString& text);
    QAction* toolButton(const QString& key) const;
    void openErrorLog();
    // The work files of the settings, in the work folder.
    HexImport::WorkFiles workFiles() const;

    BootIni ini_;
    PicComms comms_;
    QList<QLabel*> panels_;
    int lastPanel_ = 0;
    bool commandRunning_ = false;
    bool closeRequested_ = false;
    ProgramStarter startProgram_;
};
