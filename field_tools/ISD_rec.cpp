/*
 * Runs the sound recorder dialog. The user picks a product, which loads that product's list of
 * sound events, then assigns an audio file to each event, previews the files through a
 * media-command player and sends them to the recorder over a serial port. The dialog is also the
 * view that SoundRecorderProtocol reports to, through setStatus, setPageStatus, selectRow and
 * responseTimedOut. Long actions share one guard: beginOperation disables the action controls and
 * refuses a second action, and Close sets StopRequested and cancels any port wait. During a
 * preview, TmrCheck polls the player every 100 ms and sets PlayDone, which the preview loop waits
 * on while it pumps events.
 */
#include "field_tools/ISD_rec.h"

#include "core/IniReader.h"
#include "core/LinkTracing.h"
#include "core/NumberText.h"
#include "core/WindowRoom.h"
#include "platform/CommControl.h"
#include "platform/FileDialog.h"
#include "platform/Folders.h"
#include "platform/MediaCommands.h"
#include "platform/MsgBox.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kEventColumn = 0;
constexpr int kFileColumn = 1;
// TmrCheck's period, which is how often the playback position and mode are polled.
constexpr int kCheckIntervalMs = 100;
// The pause between sounds in a preview.
constexpr int kPreviewGapMs = 1000;
// The nominal list width that Form_Load takes the column widths as fractions of.
constexpr int kListWidth = 720;

const QString kErrorTitle = QStringLiteral("Sound Recorder Error");
const QString kAudioFilter = QStringLiteral("Wave Files|*.wav;|PCM Files|*.pcm;|Raw Files|*.raw;");
const QString kPlayListFilter = QStringLiteral("Playlist Files|*.txt|All Files|*.*");

// The per-user store of the last audio file: application "Media Player", section "1", key "1".
QSettings lastFileStore()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Korvane"),
                     QStringLiteral("Media Player"));
}

// In QSettings group syntax, key 1 inside group 1.
const QString kLastFileKey = QStringLiteral("1/1");

// The window's file dialogs open in the last audio file's folder, the program folder before any.
FileDialog::Request soundDialog(FileDialog::Mode mode, const QString& title, const QString& filter)
{
    // Read each time a dialog opens, so the folder follows the last file chosen, even one that was
    // later rejected as a wave file.
    const QString lastFile = ISD_rec::lastAudioFile();
    return FileDialog::Request(mode, filter)
        .withTitle(title)
        .inFolder(lastFile.isEmpty() ? Folders::programFolder() : QFileInfo(lastFile).absolutePath())
        .withFlags(FileDialog::Flag::HideReadOnly | FileDialog::Flag::NoChangeDir);
}

// Index 0 picks the first list file; any other index, including the -1 of an empty combo, picks
// the second.
QString soundListFileOf(int product)
{
    return product == 0 ? QStringLiteral("sound_list_mainboard.xml") : QStringLiteral("sound_list_mordanth.xml");
}

QGroupBox* frame(const QString& caption, const char* name, QWidget* parent)
{
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QPushButton* button(const QString& caption, const char* name, QWidget* parent)
{
    auto* push = new QPushButton(caption, parent);
    push->setObjectName(QLatin1String(name));
    // Buttons in a QDialog default to autoDefault, which lets Enter press whichever button has
    // focus; turning it off keeps Enter from starting an action.
    push->setAutoDefault(false);
    return push;
}

}  // namespace

ISD_rec::ISD_rec(QWidget* parent)
    : QDialog(parent), MSComm1(std::make_unique<CommControl>()), media_(std::make_unique<MediaCommands>())
{
    setObjectName(QStringLiteral("ISD_rec"));
    setWindowTitle(QStringLiteral("Sound Recorder"));
    // Mouse tracking delivers moves with no button held, and mouseMoveEvent uses them to restart
    // TmrCheck.
    setMouseTracking(true);
    // The controls must exist before Form_Load fills them, and the signals connected in
    // buildControls fire during Form_Load.
    buildControls();
    Form_Load();
}

ISD_rec::~ISD_rec()
{
    // Only the first call of Form_Load does the teardown, because unloaded_ guards it.
    Form_Unload();
}

void ISD_rec::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    layout->addLayout(top);

    auto* RecorderFrame = frame(QStringLiteral("Recorder"), "RecorderFrame", this);
    RecorderSelect = new QComboBox(RecorderFrame);
    RecorderSelect->setObjectName(QStringLiteral("RecorderSelect"));
    (new QVBoxLayout(RecorderFrame))->addWidget(RecorderSelect);
    top->addWidget(RecorderFrame);

    auto* Frame5 = frame(QStringLiteral("Product"), "Frame5", this);
    ProductSelect = new QComboBox(Frame5);
    ProductSelect->setObjectName(QStringLiteral("ProductSelect"));
    (new QVBoxLayout(Frame5))->addWidget(ProductSelect);
    top->addWidget(Frame5);

    auto* Status = frame(QStringLiteral("Status"), "Status", this);
    auto* statusLayout = new QVBoxLayout(Status);
    Utilisation = new QLabel(QStringLiteral("Utilisation:"), Status);
    Utilisation->setObjectName(QStringLiteral("Utilisation"));
    StatusLabel = new QLabel(QStringLiteral("Idle"), Status);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    Status2 = new QLabel(Status);
    Status2->setObjectName(QStringLiteral("Status2"));
    for (QLabel* label : {Utilisation, StatusLabel, Status2})
        statusLayout->addWidget(label);
    top->addWidget(Status, 1);

    auto* Frame2 = frame(QStringLiteral("Sound List"), "Frame2", this);
    SoundList = new QTreeWidget(Frame2);
    SoundList->setObjectName(QStringLiteral("SoundList"));
    SoundList->setRootIsDecorated(false);
    SoundList->setUniformRowHeights(true);
    SoundList->setAllColumnsShowFocus(true);
    SoundList->setSelectionMode(QAbstractItemView::SingleSelection);
    (new QVBoxLayout(Frame2))->addWidget(SoundList);
    layout->addWidget(Frame2, 1);

    auto* bottom = new QHBoxLayout;
    layout->addLayout(bottom);
    auto* Frame1 = frame(QStringLiteral("List Controls"), "Frame1", this);
    auto* listButtons = new QHBoxLayout(Frame1);
    SetSound = button(QStringLiteral("Set Sound"), "SetSound", Frame1);
    OpenList = button(QStringLiteral("Open List"), "OpenList", Frame1);
    SaveList = button(QStringLiteral("Save List"), "SaveList", Frame1);
    for (QPushButton* push : {SetSound, OpenList, SaveList})
        listButtons->addWidget(push);
    bottom->addWidget(Frame1);

    auto* Frame3 = frame(QStringLiteral("Record Controls"), "Frame3", this);
    auto* recordButtons = new QHBoxLayout(Frame3);
    Preview = button(QStringLiteral("Preview"), "Preview", Frame3);
    RecordButton = button(QStringLiteral("Record"), "RecordButton", Frame3);
    Test = button(QStringLiteral("Test"), "Test", Frame3);
    Close = button(QStringLiteral("Close"), "Close", Frame3);
    for (QPushButton* push : {Preview, RecordButton, Test, Close})
        recordButtons->addWidget(push);
    bottom->addWidget(Frame3);

    // Created stopped; Form_Load starts it.
    TmrCheck = new QTimer(this);
    TmrCheck->setObjectName(QStringLiteral("TmrCheck"));
    TmrCheck->setInterval(kCheckIntervalMs);
    resizeWithinScreen(*this, QSize(760, 520));

    // These connections are made before Form_Load adds items, so filling the combos triggers these
    // slots.
    connect(ProductSelect, &QComboBox::currentIndexChanged, this, &ISD_rec::LoadSoundDefinitions);
    connect(RecorderSelect, &QComboBox::currentIndexChanged, this, &ISD_rec::SetupComm);
    connect(SetSound, &QPushButton::clicked, this, &ISD_rec::OpenOne);
    connect(OpenList, &QPushButton::clicked, this, &ISD_rec::OpenPlayList);
    connect(SaveList, &QPushButton::clicked, this, &ISD_rec::SaveList_Click);
    connect(Preview, &QPushButton::clicked, this, &ISD_rec::PlayAllSounds);
    connect(RecordButton, &QPushButton::clicked, this, &ISD_rec::RecordButton_Click);
    connect(Test, &QPushButton::clicked, this, &ISD_rec::Test_Click);
    connect(Close, &QPushButton::clicked, this, &ISD_rec::Close_Click);
    connect(SoundList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { PlaySound(SoundList->indexOfTopLevelItem(item)); });
    connect(TmrCheck, &QTimer::timeout, this, &ISD_rec::TmrCheck_Timer);
}

void ISD_rec::Form_Load()
{
    // The port comes from the comm section of the ini file, with 1 as the default; text with no
    // leading number gives port 0.
    MSComm1->setCommPort(NumberText::leadingShort(ReadIni(QStringLiteral("comm"), QStringLiteral("commport"),
                                                          QStringLiteral("1"))).value_or(0));

    SoundList->setHeaderLabels({QStringLiteral("Sound Event"), QStringLiteral("File")});
    SoundList->header()->setStretchLastSection(false);
    // 22% and 74% of 720 are 158 and 532 pixels after integer division.
    SoundList->setColumnWidth(kEventColumn, kListWidth * 22 / 100);
    SoundList->setColumnWidth(kFileColumn, kListWidth * 74 / 100);

    // Adding items to the empty combo makes index 0 current and fires LoadSoundDefinitions, so the
    // first product's list is loaded here.
    ProductSelect->addItems({QStringLiteral("Zevavuvav"), QStringLiteral("Mordanth")});
    // The same happens for the recorder combo: index 0 becomes current and fires SetupComm before
    // the mode below is chosen, and the line settings are set again if that index differs.
    RecorderSelect->addItems({QStringLiteral("In Product"), QStringLiteral("Stand Alone")});
    RecorderSelect->setCurrentIndex(static_cast<int>(RecorderMode::StandAlone));
    TmrCheck->start();
}

void ISD_rec::LoadSoundDefinitions()
{
    // Cleared first, so a list that fails to open leaves no stale rows from the previous product.
    SoundList->clear();
    const SoundFiles::SoundList list =
        SoundFiles::loadSoundList(Folders::programFolder() + QLatin1Char('/') + soundListFileOf(ProductSelect->currentIndex()));
    if (!list.opened) {
        MsgBox::show(QStringLiteral("Unable to open Sound List defintion file."), MsgBox::Buttons::Ok,
                     MsgBox::Icon::Exclamation, kErrorTitle);
        return;
    }
    // The device's page index table has a place for 128 sounds only.
    if (list.events.size() > SoundFiles::kMaxRows) {
        MsgBox::show(QStringLiteral("The sound list holds %1 sound events; only the first %2 can be recorded.")
                         .arg(list.events.size())
                         .arg(SoundFiles::kMaxRows),
                     MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation, kErrorTitle);
    }
    // mid keeps at most kMaxRows events, and each row starts with an empty file column.
    for (const QString& event : list.events.mid(0, SoundFiles::kMaxRows))
        SoundList->addTopLevelItem(new QTreeWidgetItem(QStringList {event, QString()}));
}

void ISD_rec::SetupComm()
{
    // The line settings follow the mode shown in the recorder combo.
    MSComm1->setSettings(recorderLineSettings(recorderMode()));
}

RecorderMode ISD_rec::recorderMode() const
{
    // Any index other than In Product's, -1 included, counts as Stand Alone.
    return RecorderSelect->currentIndex() == static_cast<int>(RecorderMode::InProduct) ? RecorderMode::InProduct
                                                                                      : RecorderMode::StandAlone;
}

QString ISD_rec::lastAudioFile()
{
    return lastFileStore().value(kLastFileKey).toString();
}

void ISD_rec::OpenOne()
{
    // The target row is taken before the file dialog opens.
    QTreeWidgetItem* row = SoundList->currentItem();
    if (!row) {
        MsgBox::show(QStringLiteral("Choose the sound event in the list first."), MsgBox::Buttons::Ok,
                     MsgBox::Icon::Information);
        return;
    }
    const QString path = FileDialog::choose(this, soundDialog(FileDialog::Mode::Open, QStringLiteral("Open Audio File"), kAudioFilter));
    if (path.isEmpty())
        return;
    // Stored before the wave check, so even a rejected file sets the folder the next dialog opens
    // in.
    lastFileStore().setValue(kLastFileKey, path);
    // Only files with a wav extension are parsed; files in other formats are listed without a
    // check.
    if (SoundFiles::GetExtension(path) == QLatin1String("wav") && !WaveOpenFile(path))
        return;
    AddSoundToList(path, SoundList->indexOfTopLevelItem(row));
    // Utilisation is recomputed over all rows after each change.
    UpdateUtilisation();
}

void ISD_rec::AddSoundToList(const QString& filename, int Index)
{
    // An index with no row, such as -1, is ignored.
    if (QTreeWidgetItem* row = SoundList->topLevelItem(Index))
        row->setText(kFileColumn, filename.trimmed());
}

bool ISD_rec::WaveOpenFile(const QString& sSoundFile)
{
    if (sSoundFile.isEmpty())
        return false;
    const SoundFiles::WaveCheck check = SoundFiles::checkWaveFile(sSoundFile);
    if (!check.accepted()) {
        ShowWaveError(check.code);
        return false;
    }
    // The last accepted wave file's format and data position are kept in members; a rejected file
    // leaves them unchanged.
    WaveFormat = check.format;
    WaveDataOffset = check.dataOffset;
    WaveDataLength = static_cast<qint32>(check.dataLength);
    return true;
}

void ISD_rec::ShowWaveError(int code)
{
    MsgBox::show(QStringLiteral("Sound File Format error: ") + SoundFiles::waveErrorText(code), MsgBox::Buttons::Ok,
                 MsgBox::Icon::Exclamation);
}

QStringList ISD_rec::rowFiles() const
{
    QStringList files;
    // There is one entry per row, empty for a row with no file, so index i of the result is row i.
    for (int row = 0; row < SoundList->topLevelItemCount(); ++row)
        files.append(SoundList->topLevelItem(row)->text(kFileColumn));
    return files;
}

void ISD_rec::SaveList_Click()
{
    const QString path =
        FileDialog::choose(this, soundDialog(FileDialog::Mode::Save, QStringLiteral("Select Play List Filename"), kPlayListFilter));
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing play list as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(SoundFiles::playListText(rowFiles())) < 0 || !file.commit()) {
        MsgBox::show(QStringLiteral("Unable to write the play list file."), MsgBox::Buttons::Ok,
                     MsgBox::Icon::Exclamation, kErrorTitle);
    }
}

void ISD_rec::OpenPlayList()
{
    const QString path =
        FileDialog::choose(this, soundDialog(FileDialog::Mode::Open, QStringLiteral("Open Play List"), kPlayListFilter));
    if (path.isEmpty())
        return;
    const std::optional<QStringList> values = SoundFiles::readPlayList(path);
    if (!values) {
        MsgBox::show(QStringLiteral("Unable to read the play list file."), MsgBox::Buttons::Ok,
                     MsgBox::Icon::Exclamation, kErrorTitle);
        return;
    }
    // Values beyond the last row have no row to go into.
    for (int row = 0; row < values->size() && row < SoundList->topLevelItemCount(); ++row)
        AddSoundToList(values->at(row), row);
    UpdateUtilisation();
}

void ISD_rec::UpdateUtilisation()
{
    qint64 pages = 0;
    for (const QString& file : rowFiles()) {
        // Empty rows add nothing, and each file's page count comes from SoundFiles.
        if (!file.isEmpty())
            pages += SoundFiles::pagesOfFile(file);
    }
    const double seconds = static_cast<double>(pages) * SoundFiles::kPageSize / SoundFiles::kSampleRate;
    // The seconds are set against kChipCapacity, and the text is formatted in the default locale.
    Utilisation->setText(SoundFiles::utilisationText(seconds, kChipCapacity, QLocale()));
}

// --- preview ---

void ISD_rec::PlayAllSounds()
{
    // Refused while another action runs, so a second click cannot start a nested preview.
    if (!beginOperation())
        return;
    // The timer must be running for PlayDone to be set.
    TmrCheck->start();
    StopRequested = false;
    for (int row = 0; row < SoundList->topLevelItemCount(); ++row) {
        selectRow(row);
        // Reset before each row, so the previous sound's finish does not end this one at once.
        PlayDone = false;
        // A row the player cannot open has shown the player's error; the preview goes on.
        if (PlaySound(row)) {
            while (!PlayDone && !StopRequested)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // Each sound is rewound after it ends or is stopped.
        RewindPlayback();
        if (StopRequested) {
            endOperation();
            return;
        }
        // The gap between sounds; Close ends it.
        const QDeadlineTimer gap(kPreviewGapMs);
        while (!StopRequested && !gap.hasExpired()) {
            // A single-shot timer for the rest of the gap makes the event wait return when the gap
            // ends, even if nothing else happens.
            QTimer wake;
            wake.setSingleShot(true);
            wake.start(static_cast<int>(gap.remainingTime()));
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (StopRequested) {
            endOperation();
            return;
        }
    }
    // The timer is stopped only after a full run; a stopped preview leaves it running.
    TmrCheck->stop();
    if (SoundList->topLevelItemCount() > 0)
        selectRow(0);
    endOperation();
}

bool ISD_rec::PlaySound(int row)
{
    QTreeWidgetItem* item = SoundList->topLevelItem(row);
    if (!item)
        return false;
    const QString file = item->text(kFileColumn);
    TmrCheck->start();
    // Stop and close release the previous sound under the alias before the new one is opened under
    // it.
    media_->send(QStringLiteral("stop music"));
    media_->send(QStringLiteral("close music"));
    const int opened = media_->send(QStringLiteral("open \"") + file + QStringLiteral("\" alias music"));
    // An open error is shown, but the rest of the sequence is still sent; the return value then
    // tells the preview to skip the wait.
    if (opened != 0) {
        MsgBox::show(QStringLiteral("Error ") + QString::number(opened) + QStringLiteral("\r\n")
                     + MediaCommands::errorString(opened));
    }
    media_->send(QStringLiteral("set music time format milliseconds"));
    QString length;
    media_->send(QStringLiteral("status music length"), &length);
    // The length is in milliseconds, rounded half to even; an unreadable reply gives 0, which
    // keeps TmrCheck_Timer from measuring progress.
    FileSize = static_cast<qint32>(NumberText::roundHalfEven(NumberText::leadingNumber(length)).value_or(0));
    media_->send(QStringLiteral("seek music to start"));
    media_->send(QStringLiteral("setvideo music on"));
    media_->send(QStringLiteral("put music destination"));
    media_->send(QStringLiteral("setvideo music on"));
    media_->send(QStringLiteral("play music "));
    media_->send(QStringLiteral("setvideo music on"));
    return opened == 0;
}

void ISD_rec::TmrCheck_Timer()
{
    QString reply;
    // A FileSize of 0 skips the percentage, so there is no division by zero.
    if (FileSize != 0 && media_->send(QStringLiteral("status music position"), &reply) == 0) {
        playbackPosition_ = static_cast<qint32>(NumberText::roundHalfEven(NumberText::leadingNumber(reply)).value_or(0));
        playbackPercent_ = static_cast<qint32>(
            NumberText::roundHalfEven(static_cast<double>(playbackPosition_) / FileSize * 100).value_or(0));
        if (playbackPercent_ >= 100)
            PlayDone = true;
    }
    // A sound that stopped short of its end (or a player that never got going) is over too, so
    // the preview never waits for an end that will not come.
    if (media_->send(QStringLiteral("status music mode"), &reply) != 0 || reply != QLatin1String("playing"))
        PlayDone = true;
}

void ISD_rec::RewindPlayback()
{
    media_->send(QStringLiteral("seek music to start"));
}

void ISD_rec::mouseMoveEvent(QMouseEvent* event)
{
    // start() on a running timer restarts its interval.
    TmrCheck->start();
    QDialog::mouseMoveEvent(event);
}

// --- device operations ---

bool ISD_rec::beginOperation()
{
    // The flag is set and cleared around every action, so that event pumping inside one action
    // cannot start another.
    if (operationRunning_)
        return false;
    operationRunning_ = true;
    StopRequested = false;
    // Close is not in this list, so an action can always be stopped.
    for (QWidget* control : std::initializer_list<QWidget*> {Preview, RecordButton, Test, RecorderSelect, ProductSelect})
        control->setEnabled(false);
    return true;
}

void ISD_rec::endOperation()
{
    operationRunning_ = false;
    for (QWidget* control : std::initializer_list<QWidget*> {Preview, RecordButton, Test, RecorderSelect, ProductSelect})
        control->setEnabled(true);
}

bool ISD_rec::openPort()
{
    // An open port is reused; an open is tried only when the port is closed.
    if (MSComm1->portOpen())
        return true;
    // A CommError that tests true means the open failed, and its description is shown with the
    // port number.
    if (const CommError error = MSComm1->setPortOpen(true)) {
        MsgBox::show(QStringLiteral("Unable to open Comms port COM%1 (%2). Check the port in Settings.")
                         .arg(MSComm1->commPort())
                         .arg(error.description),
                     MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation, kErrorTitle);
        return false;
    }
    return true;
}

void ISD_rec::closePort()
{
    if (MSComm1->portOpen())
        MSComm1->setPortOpen(false);
}

void ISD_rec::RecordButton_Click()
{
    if (!beginOperation())
        return;
    // The rows are read once, so the check and the recording use the same list.
    const QStringList files = rowFiles();
    QStringList tooShort;
    for (const QString& file : files) {
        // A row with no file gets a default extent and is never listed.
        const SoundFiles::AudioExtent extent = file.isEmpty() ? SoundFiles::AudioExtent {} : SoundFiles::audioExtent(file);
        // Only files that parse without a wave error but fill no page are warned about, and the
        // warning does not stop the recording.
        if (!file.isEmpty() && extent.waveError == 0 && SoundFiles::pagesForBytes(extent.length) == 0)
            tooShort.append(file);
    }
    if (!tooShort.isEmpty()) {
        MsgBox::show(QStringLiteral("These sounds are shorter than half a page (128 bytes) and are not recorded:\r\n")
                         + tooShort.join(QStringLiteral("\r\n")),
                     MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation, kErrorTitle);
    }
    if (openPort()) {
        // For the length of this action the traffic passes through TracedLink, labelled with the
        // port and its settings.
        TracedLink link(*MSComm1, QStringLiteral("sound recorder"),
                        QStringLiteral("COM%1 %2").arg(MSComm1->commPort()).arg(MSComm1->settings()));
        SoundRecorderProtocol protocol(link.stream(), recorderMode(), *this, timeouts_);
        // The port is closed and the page status cleared only once the recording got past its
        // start.
        if (protocol.record(files, PageIndex) != SoundRecorderProtocol::Outcome::NotStarted) {
            closePort();
            Status2->clear();
        }
    }
    endOperation();
}

void ISD_rec::Test_Click()
{
    if (!beginOperation())
        return;
    if (openPort()) {
        TracedLink link(*MSComm1, QStringLiteral("sound recorder"),
                        QStringLiteral("COM%1 %2").arg(MSComm1->commPort()).arg(MSComm1->settings()));
        SoundRecorderProtocol protocol(link.stream(), recorderMode(), *this, timeouts_);
        // Tests as many sounds as the list has rows.
        protocol.test(SoundList->topLevelItemCount());
        closePort();
    }
    endOperation();
}

void ISD_rec::Close_Click()
{
    // StopRequested ends the preview loops, and cancelWait breaks off a blocking wait on the port.
    StopRequested = true;
    MSComm1->cancelWait();
    // The dialog is hidden, not destroyed; teardown happens in Form_Unload, called from the
    // destructor.
    hide();
}

void ISD_rec::keyPressEvent(QKeyEvent* event)
{
    // QDialog would otherwise reject the dialog on Escape; routing the key here stops any running
    // action first.
    if (event->matches(QKeySequence::Cancel)) {
        Close_Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ISD_rec::closeEvent(QCloseEvent* event)
{
    Close_Click();
    event->accept();
}

void ISD_rec::Form_Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    StopRequested = true;
    TmrCheck->stop();
    media_->send(QStringLiteral("stop music"));
    media_->send(QStringLiteral("close music"));
    // PlayDone is set so that a preview loop still waiting has nothing left to wait for.
    PlayDone = true;
    if (MSComm1->portOpen()) {
        // The closing bytes go straight to the comm control, without tracing, before the port is
        // closed.
        SoundRecorderProtocol(*MSComm1, recorderMode(), *this).sendClosingBytes();
        closePort();
    }
}

// --- what the protocol shows ---

void ISD_rec::setStatus(const QString& text)
{
    StatusLabel->setText(text);
}

void ISD_rec::setPageStatus(const QString& text)
{
    Status2->setText(text);
}

void ISD_rec::selectRow(int row)
{
    if (QTreeWidgetItem* item = SoundList->topLevelItem(row)) {
        SoundList->setCurrentItem(item);
        // Scrolled so the row being played or recorded stays visible.
        SoundList->scrollToItem(item);
    }
}

void ISD_rec::responseTimedOut()
{
    MsgBox::show(QStringLiteral("Timed out waiting for response from device. Check connections and retry"),
                 MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation);
}
