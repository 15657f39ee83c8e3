// Recording a 30-second sound set into the simulated sound recorder in each mode, against the
// protocol's own minimum: the pauses it must keep plus the line time of every byte at the mode's
// speed. The recorder runs as its own process and answers no sooner than a real line would. The
// line carries bytes while the program pauses, so a run may come in under that sum; the pauses
// alone are the floor no run can go below.
#include "core/Checksum.h"
#include "core/Globals.h"
#include "core/IniReader.h"
#include "field_tools/ISD_rec.h"
#include "field_tools/SoundRecorderProtocol.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int kRecorderPort = 9;
constexpr int kSounds = 6;
constexpr qsizetype kSoundBytes = 5 * 22050;  // five seconds each
constexpr int kBitsPerByte = 10;

// A device that acknowledges every wait at once, so a dry run counts what the protocol itself
// costs: its pauses and its bytes.
class AcknowledgingLink : public ByteStream {
public:
    bool writeByte(quint8) override
    {
        ++written;
        return true;
    }
    int bytesAvailable() override { return pending_; }
    std::optional<quint8> readByte() override
    {
        if (pending_ == 0)
            return std::nullopt;
        --pending_;
        ++read;
        return SoundRecorderProtocol::kAcknowledge;
    }
    void discardInput() override { pending_ = 0; }
    WaitEnd waitForInput(int) override
    {
        pending_ = 1;
        return WaitEnd::Ready;
    }
    void cancelWait() override {}

    qint64 written = 0;
    qint64 read = 0;

private:
    int pending_ = 0;
};

class PauseCounter : public SoundRecorderView {
public:
    void setStatus(const QString&) override {}
    void setPageStatus(const QString&) override {}
    void selectRow(int) override {}
    void pause(int milliseconds) override { pausesMs += milliseconds; }
    void processMessages() override {}
    bool stopRequested() const override { return false; }
    void responseTimedOut() override {}
    void soundFileRefused(int) override {}

    qint64 pausesMs = 0;
};

void BM_RecordThirtySecondSoundSet(benchmark::State& state)
{
    const auto mode = static_cast<RecorderMode>(state.range(0));
    // Start-up builds the CRC table in the program; here there is no main window.
    QTemporaryDir folder;
    ::setenv("XDG_DATA_HOME", folder.path().toLocal8Bit().constData(), 1);
    DataPath = testDataFolder();
    QDir().mkpath(DataPath);
    WriteIni(QStringLiteral("comm"), QStringLiteral("commport"), QString::number(kRecorderPort));

    QStringList files;
    for (int sound = 0; sound < kSounds; ++sound) {
        files.append(folder.filePath(QStringLiteral("sound%1.raw").arg(sound)));
        writeWholeFile(files.back(), randomBytes(kSoundBytes, static_cast<quint32>(sound + 1)));
    }

    AcknowledgingLink dryLink;
    PauseCounter pauses;
    PageIndexes pageIndex {};
    SoundRecorderProtocol(dryLink, mode, pauses).record(files, pageIndex);
    const int bitRate = mode == RecorderMode::StandAlone ? 115200 : 19200;
    const double lineMs = static_cast<double>(dryLink.written + dryLink.read) * kBitsPerByte * 1000 / bitRate;
    const double minimumMs = static_cast<double>(pauses.pausesMs) + lineMs;

    QProcess recorder;
    recorder.start(QCoreApplication::applicationDirPath() + QStringLiteral("/sound_recorder"),
                   {QStringLiteral("--com"), QString::number(kRecorderPort), QStringLiteral("--mode"),
                    mode == RecorderMode::StandAlone ? QStringLiteral("stand-alone") : QStringLiteral("in-product"),
                    QStringLiteral("--erase-ms"), QStringLiteral("0"), QStringLiteral("--paced")});
    while (recorder.waitForReadyRead(5000) && !recorder.readAll().contains("serves COM")) {
    }
    if (recorder.state() != QProcess::Running) {
        state.SkipWithError("the sound_recorder simulator did not start");
        return;
    }

    ISD_rec window;
    window.findChild<QComboBox*>(QStringLiteral("RecorderSelect"))->setCurrentIndex(static_cast<int>(mode));
    for (int sound = 0; sound < kSounds; ++sound)
        window.AddSoundToList(files[sound], sound);
    auto* record = window.findChild<QPushButton*>(QStringLiteral("RecordButton"));
    double wallMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        record->click();
        wallMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    if (window.findChild<QLabel*>(QStringLiteral("StatusLabel"))->text() != QStringLiteral("Recording Complete."))
        state.SkipWithError("the recording did not complete");
    state.counters["pages"] = pageIndex[kSounds] - 1;
    state.counters["mandated_pauses_ms"] = static_cast<double>(pauses.pausesMs);
    state.counters["line_time_ms"] = lineMs;
    state.counters["minimum_ms"] = minimumMs;
    state.counters["wall_ms"] = wallMs;
    state.counters["wall_over_minimum"] = wallMs / minimumMs;
    state.counters["wall_over_pauses"] = wallMs / static_cast<double>(pauses.pausesMs);
    recorder.terminate();
    recorder.waitForFinished(5000);
}
BENCHMARK(BM_RecordThirtySecondSoundSet)
    ->ArgName("stand_alone")
    ->Arg(static_cast<int>(RecorderMode::StandAlone))
    ->Arg(static_cast<int>(RecorderMode::InProduct))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);

}  // namespace
