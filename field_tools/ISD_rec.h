#pragma once

#include "field_tools/SoundFiles.h"
#include "field_tools/SoundRecorderProtocol.h"

#include <QDialog>

#include <memory>

class CommControl;
class MediaCommands;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;

// The sound recorder: the sound events of a product, the audio file of each, how much of the
// chip the set fills, a preview of the sounds, and the recording and test on the device.
class ISD_rec : public QDialog, private SoundRecorderView {
    Q_OBJECT
public:
    static constexpr int kChipCapacity = 90;

    explicit ISD_rec(QWidget* parent = nullptr);
    ~ISD_rec() override;

    // Stops the preview and says goodbye to the device; the launcher calls it once the window
    // has closed.
    void Form_Unload();

    void OpenOne();
    // Writes the file name, without blanks at its ends, into the File column of row `Index` (from 0).
    void AddSoundToList(const QString& filename, int Index);
    // Checks a WAV file; a refused one has shown its message. An empty name is refused silently.
    bool WaveOpenFile(const QString& sSoundFile);
    void SetupComm();

    // The files of the rows, in order (empty texts for rows without one).
    QStringList rowFiles() const;
    CommControl& comm() { return *MSComm1; }
    // How long the device is waited for; the program keeps the defaults.
    void setResponseTimeouts(const SoundRecorderTimeouts& timeouts) { timeouts_ = timeouts; }
    // The last audio file chosen with Set Sound, as the per-user store keeps it between runs.
    static QString lastAudioFile();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void LoadSoundDefinitions();
    void OpenPlayList();
    void SaveList_Click();
    void UpdateUtilisation();
    void ShowWaveError(int code);
    void PlayAllSounds();
    // False when the player could not open the row's file.
    bool PlaySound(int row);
    void TmrCheck_Timer();
    void RewindPlayback();
    void RecordButton_Click();
    void Test_Click();
    void Close_Click();
    // The port opened for a device operation; false (reported) when it cannot be.
    bool openPort();
    void closePort();
    // Marks a device operation or preview as running: its start buttons and the boxes that
    // change the rows or the line are unusable meanwhile. False when one runs already.
    bool beginOperation();
    void endOperation();
    RecorderMode recorderMode() const;

    // What the protocol shows.
    void setStatus(const QString& text) override;
    void setPageStatus(const QString& text) override;
    void selectRow(int row) override;
    bool stopRequested() const override { return StopRequested; }
    void responseTimedOut() override;
    void soundFileRefused(int waveCode) override { ShowWaveError(waveCode); }

    QComboBox* RecorderSelect = nullptr;
    QComboBox* ProductSelect = nullptr;
    QLabel* Utilisation = nullptr;
    QLabel* StatusLabel = nullptr;
    QLabel* Status2 = nullptr;
    QTreeWidget* SoundList = nullptr;
    QPushButton* SetSound = nullptr;
    QPushButton* OpenList = nullptr;
    QPushButton* SaveList = nullptr;
    QPushButton* Preview = nullptr;
    QPushButton* RecordButton = nullptr;
    QPushButton* Test = nullptr;
    QPushButton* Close = nullptr;
    QTimer* TmrCheck = nullptr;
    std::unique_ptr<CommControl> MSComm1;
    std::unique_ptr<MediaCommands> media_;

    qint32 FileSize = 0;
    qint32 playbackPosition_ = 0;
    qint32 playbackPercent_ = 0;
    bool PlayDone = false;
    bool StopRequested = false;
    bool operationRunning_ = false;
    bool unloaded_ = false;
    SoundFiles::WaveFormat WaveFormat;
    qint64 WaveDataOffset = 0;
    qint32 WaveDataLength = 0;
    PageIndexes PageIndex {};
    SoundRecorderTimeouts timeouts_;
};
