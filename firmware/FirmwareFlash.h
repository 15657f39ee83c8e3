#pragma once

#include "firmware/KrvFile.h"
#include "firmware/SerialLoader.h"

#include <QDialog>

#include <memory>
#include <optional>

class CommControl;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The "Firmware Update" window: the operator picks a .KRV or .KRV2 file and downloads it into a
// device through the device's serial loader (the protocol is SerialLoader).
class FirmwareFlash : public QDialog, private SerialLoaderView {
    Q_OBJECT
public:
    // The fill colours of the two lights.
    static constexpr int kRed = 255;
    static constexpr int kGreen = 65280;

    explicit FirmwareFlash(QWidget* parent = nullptr);
    ~FirmwareFlash() override;

    void Form_Load();
    void cmdBrowse_Click();
    void cmdDownload_Click();
    void cmdBreak_Click();
    void Close_Click();
    // Reads the .KRV2 file named in txtFileName into the image; false when it cannot.
    bool LoadKrv2File();

    CommControl& comm() { return *MSComm1; }
    const Krv2Image& image() const { return image_; }
    // The fill colour of a light (sptConnect, sptComplete).
    static int lightColour(const QLabel* light);

    QGroupBox* Frame1 = nullptr;
    QLineEdit* txtFileName = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QPushButton* cmdDownload = nullptr;
    QPushButton* cmdBreak = nullptr;
    QPushButton* Close = nullptr;
    QLabel* lblStat = nullptr;
    QLabel* lblStatus = nullptr;
    QLabel* lblDownload = nullptr;
    QLabel* lblDownloadBarBG = nullptr;
    QLabel* lblDownloadBarFG = nullptr;
    QLabel* lblCurrentBuffer = nullptr;
    QLabel* sptConnect = nullptr;
    QLabel* sptComplete = nullptr;

    bool AbortRequested = false;

signals:
    void abortRequestedChanged(QPrivateSignal);

protected:
    // Hidden by Close or its close box, the window is no longer the program's active window.
    void hideEvent(QHideEvent* event) override;

private:
    void CleanUpFirmwareWindow();
    // Writes the file-name box to the settings file; reports a failure.
    void storeFilePath();
    void requestAbort();
    void setIdle();
    // The download's error handling: the failure's description, then its number.
    void failWithError(const KrvError& error);
    static void setLight(QLabel* light, int colour);

    // What the download shows and asks of the window.
    void showStatus(const QString& text) override;
    void showCurrentRecord(const QString& recordLine) override;
    void showProgress(double fraction) override;
    void deviceAnswered() override;
    void receiveFailed() override;
    bool stopRequested() const override { return AbortRequested; }
    void waitForStop(int timeoutMs) override;

    std::unique_ptr<CommControl> MSComm1;
    int portNumber_ = 0;
    QString chosenFile_;
    // The path whose failed write was reported last.
    std::optional<QString> unstoredPath_;
    Krv2Image image_;
};
