#include "firmware/FirmwareFlash.h"

#include "core/EscapeKey.h"
#include "core/IniReader.h"
#include "core/LinkTracing.h"
#include "core/NumberText.h"
#include "platform/CommControl.h"
#include "platform/FileDialog.h"
#include "platform/MsgBox.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace {

const QString kSelectAFile = QStringLiteral("Select a File");
const QString kIdle = QStringLiteral("Idle");
const QString kBufferEmpty = QStringLiteral("Buffer Empty");
constexpr int kBarWidth = 369;
constexpr int kBarHeight = 17;
constexpr int kLightSize = 17;

void warn(const QString& text)
{
    MsgBox::show(text, MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation);
}

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    auto* control = new QLabel(text, parent);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(place);
    return control;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, const QRect& place)
{
    auto* control = new QPushButton(caption, parent);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(place);
    control->setAutoDefault(false);
    return control;
}

}  // namespace

FirmwareFlash::FirmwareFlash(QWidget* parent)
    : QDialog(parent), MSComm1(std::make_unique<CommControl>())
{
    setObjectName(QStringLiteral("FirmwareFlash"));
    ignoreEscapeKey(*this);
    setWindowTitle(QStringLiteral("Firmware Update"));
    setFixedSize(401, 241);

    Frame1 = new QGroupBox(QStringLiteral("Source File"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(8, 8, 385, 57);
    txtFileName = new QLineEdit(Frame1);
    txtFileName->setObjectName(QStringLiteral("txtFileName"));
    txtFileName->setGeometry(8, 22, 273, 23);
    cmdBrowse = button(Frame1, "cmdBrowse", QStringLiteral("&Open File"), QRect(289, 21, 89, 25));

    lblStat = label(this, "lblStat", QStringLiteral("Status:"), QRect(16, 76, 45, 17));
    lblStatus = label(this, "lblStatus", kIdle, QRect(64, 76, 329, 17));
    lblCurrentBuffer = label(this, "lblCurrentBuffer", kBufferEmpty, QRect(16, 98, 377, 17));
    lblDownload = label(this, "lblDownload", kIdle, QRect(16, 122, 329, 17));
    lblDownloadBarBG = label(this, "lblDownloadBarBG", {}, QRect(16, 144, kBarWidth, kBarHeight));
    lblDownloadBarBG->setStyleSheet(QStringLiteral("background-color: white; border: 1px solid gray;"));
    lblDownloadBarFG = label(this, "lblDownloadBarFG", {}, QRect(16, 144, 0, kBarHeight));
    lblDownloadBarFG->setStyleSheet(QStringLiteral("background-color: navy;"));
    sptConnect = label(this, "sptConnect", {}, QRect(352, 118, kLightSize, kLightSize));
    sptComplete = label(this, "sptComplete", {}, QRect(376, 118, kLightSize, kLightSize));
    setLight(sptConnect, kRed);
    setLight(sptComplete, kRed);

    cmdDownload = button(this, "cmdDownload", QStringLiteral("&Download"), QRect(16, 200, 89, 27));
    cmdBreak = button(this, "cmdBreak", QStringLiteral("&Abort"), QRect(112, 200, 89, 27));
    cmdBreak->setEnabled(false);
    Close = button(this, "Close", QStringLiteral("Close"), QRect(304, 200, 89, 27));

    connect(cmdBrowse, &QPushButton::clicked, this, &FirmwareFlash::cmdBrowse_Click);
    connect(cmdDownload, &QPushButton::clicked, this, &FirmwareFlash::cmdDownload_Click);
    connect(cmdBreak, &QPushButton::clicked, this, &FirmwareFlash::cmdBreak_Click);
    connect(Close, &QPushButton::clicked, this, &FirmwareFlash::Close_Click);
}

FirmwareFlash::~FirmwareFlash()
{
    CleanUpFirmwareWindow();
}

void FirmwareFlash::Form_Load()
{
    lblDownloadBarFG->resize(0, kBarHeight);
    const QString savedPath = ReadIni(QStringLiteral("Paths"), QStringLiteral("firmware_path"), kSelectAFile);
    // A number that names no port (none, or beyond 16 bits) leaves port 0, which every opening refuses.
    portNumber_ = NumberText::leadingShort(ReadIni(QStringLiteral("comm"), QStringLiteral("commport"),
                                                   QStringLiteral("1")))
                      .value_or(0);
    MSComm1->setCommPort(portNumber_);
    cmdDownload->setEnabled(false);
    txtFileName->setText(savedPath);
    if (QFileInfo(savedPath).isFile())
        cmdDownload->setEnabled(true);
}

void FirmwareFlash::cmdBrowse_Click()
{
    const QString chosen = FileDialog::choose(
        this, FileDialog::Request(FileDialog::Mode::Open,
                                  QStringLiteral("KRV Files (*.KRV;*.KRV2)|*.KRV;*.KRV2| All Files (*.*)|*.*"))
                  .withTitle(QStringLiteral("Select a file ")));
    // A cancelled dialog still holds the file chosen last in this window.
    if (!chosen.isEmpty())
        chosenFile_ = chosen;
    if (!chosenFile_.isEmpty()) {
        txtFileName->setText(chosenFile_);
        cmdDownload->setEnabled(true);
    }
}

void FirmwareFlash::cmdBreak_Click()
{
    requestAbort();
}

void FirmwareFlash::Close_Click()
{
    setIdle();
    MSComm1->setPortOpen(false);
    hide();
}

void FirmwareFlash::hideEvent(QHideEvent* event)
{
    CleanUpFirmwareWindow();
    QDialog::hideEvent(event);
}

void FirmwareFlash::CleanUpFirmwareWindow()
{
    requestAbort();
    QCoreApplication::processEvents();
    storeFilePath();
    MSComm1->setPortOpen(false);
}

void FirmwareFlash::storeFilePath()
{
    const QString path = txtFileName->text();
    const auto failure = WriteIni(QStringLiteral("Paths"), QStringLiteral("firmware_path"), path);
    if (!failure) {
        unstoredPath_.reset();
        return;
    }
    // Hiding and unloading both write, and the message box itself takes the window's activation: a
    // path is reported once, until it changes or is stored.
    if (unstoredPath_ == path)
        return;
    unstoredPath_ = path;
    reportSettingsNotStored(*failure);
}

void FirmwareFlash::requestAbort()
{
    AbortRequested = true;
    MSComm1->cancelWait();
    emit abortRequestedChanged(QPrivateSignal());
}

bool FirmwareFlash::LoadKrv2File()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::optional<Krv2Image> loaded = LoadKrv2Image(txtFileName->text());
    QApplication::restoreOverrideCursor();
    image_ = loaded ? std::move(*loaded) : Krv2Image{};
    return loaded.has_value();
}

void FirmwareFlash::cmdDownload_Click()
{
    AbortRequested = false;
    lblDownloadBarFG->resize(0, kBarHeight);
    lblDownload->setText(QStringLiteral("Downloading..."));
    MSComm1->setPortOpen(false);

    const QString path = txtFileName->text();
    QStringList records;
    const bool pages = !path.endsWith(QLatin1String("krv")) && path.endsWith(QLatin1String("krv2"));
    if (path.endsWith(QLatin1String("krv"))) {
        KrvRecords file = ReadKrvFile(path);
        if (file.error) {
            failWithError(*file.error);
            return;
        }
        records = std::move(file.lines);
    } else if (pages) {
        // The whole image is checked before the port opens.
        if (!LoadKrv2File()) {
            warn(QStringLiteral("Failed to load the KRV2 file."));
            return;
        }
    } else {
        warn(QStringLiteral("Error, no KRV file found"));
        return;
    }

    setLight(sptConnect, kRed);
    setLight(sptComplete, kRed);
    lblDownload->setText(QStringLiteral("Running..."));
    lblStatus->setText(QStringLiteral("Power up device now. Waiting for device response..."));
    MSComm1->setCommPort(portNumber_);
    MSComm1->setSettings(QStringLiteral("19200,n,8,1"));
    if (const CommError error = MSComm1->setPortOpen(true)) {
        failWithError({error.number, error.description});
        return;
    }
    cmdDownload->setEnabled(false);
    cmdBrowse->setEnabled(false);
    cmdBreak->setEnabled(true);
    cmdBreak->setText(QStringLiteral("&Stop Waiting"));

    TracedLink link(*MSComm1, QStringLiteral("firmware"),
                    QStringLiteral("COM%1 %2").arg(MSComm1->commPort()).arg(MSComm1->settings()));
    SerialLoader loader(link.stream(), *this);
    const SerialLoader::Result result = pages ? loader.sendImage(image_) : loader.sendRecords(records);
    switch (result.outcome) {
    case SerialLoader::Outcome::Completed:
        lblDownload->setText(QStringLiteral("Download Complete!"));
        setLight(sptComplete, kGreen);
        setLight(sptConnect, kGreen);
        cmdBrowse->setEnabled(true);
        cmdDownload->setEnabled(true);
        cmdBreak->setEnabled(false);
        MSComm1->setPortOpen(false);
        break;
    case SerialLoader::Outcome::RecordUnusable: failWithError(*result.error); break;
    default:
        warn(SerialLoader::message(result.outcome));
        setIdle();
        break;
    }
}

void FirmwareFlash::setIdle()
{
    lblStatus->setText(kIdle);
    lblDownload->setText(kIdle);
    cmdDownload->setEnabled(true);
    cmdBrowse->setEnabled(true);
    cmdBreak->setEnabled(false);
}

void FirmwareFlash::failWithError(const KrvError& error)
{
    warn(QStringLiteral("Error Occured, ") + error.description);
    MsgBox::show(QString::number(error.number));
    MSComm1->setPortOpen(false);
    cmdDownload->setEnabled(true);
    cmdBrowse->setEnabled(true);
    cmdBreak->setEnabled(false);
    lblStatus->setText(QStringLiteral("Error"));
    lblCurrentBuffer->setText(kBufferEmpty);
    lblDownload->setText(kIdle);
}

int FirmwareFlash::lightColour(const QLabel* light)
{
    return light->property("FillColor").toInt();
}

void FirmwareFlash::setLight(QLabel* light, int colour)
{
    light->setProperty("FillColor", colour);
    // The colour value is 0xBBGGRR.
    const QColor fill(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    light->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid black; border-radius: %2px;")
                             .arg(fill.name())
                             .arg(kLightSize / 2));
}

void FirmwareFlash::showStatus(const QString& text)
{
    lblStatus->setText(text);
}

void FirmwareFlash::showCurrentRecord(const QString& recordLine)
{
    lblCurrentBuffer->setText(recordLine);
}

void FirmwareFlash::showProgress(double fraction)
{
    lblDownloadBarFG->resize(static_cast<int>(std::lround(fraction * lblDownloadBarBG->width())), kBarHeight);
}

void FirmwareFlash::deviceAnswered()
{
    cmdBreak->setText(QStringLiteral("Abort"));
    setLight(sptConnect, kGreen);
}

void FirmwareFlash::receiveFailed()
{
    warn(QStringLiteral("Error occured receiving data. Please try again."));
}

void FirmwareFlash::waitForStop(int timeoutMs)
{
    if (AbortRequested)
        return;
    QEventLoop loop;
    connect(this, &FirmwareFlash::abortRequestedChanged, &loop, &QEventLoop::quit);
    if (timeoutMs >= 0)
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}
