// A full .KRV2 download (all 512 pages) through the Firmware Update window to the serial-loader
// simulator, run as its own process so that the CPU time counted is the program's alone.
#include "core/Globals.h"
#include "core/IniReader.h"
#include "firmware/FirmwareFlash.h"
#include "platform/MsgBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>

namespace {

constexpr int kLoaderPort = 9;
constexpr int kPages = 512;
constexpr int kRowsPerPage = 8;
constexpr int kErasePacketBytes = 6;
constexpr int kRowPacketBytes = 198;
constexpr double kBitsPerByte = 10;
constexpr double kLineSpeed = 19200;

double processCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Every page used, every byte of the image given.
QByteArray fullImageFile()
{
    QStringList pages;
    for (int page = 0; page < kPages; ++page)
        pages << QString::number(page, 16).toUpper();
    QByteArray text = pages.join(QLatin1Char(',')).toLatin1() + "\r\n0\r\n";
    const int imageBytes = kPages * kRowsPerPage * 192;
    QByteArray line;
    for (int index = 0; index < imageBytes; ++index) {
        line += QByteArray::number((index * 7 + index / 4096) % 256, 16).rightJustified(2, '0');
        if (line.size() == 128) {
            text += line + "\r\n";
            line.clear();
        }
    }
    return text;
}

// Bytes on the line both ways: "X", "P", "B", every packet and "F" out; "BOOT", one letter for
// each command and packet back.
double lineSeconds()
{
    const double packets = kPages * (1.0 + kRowsPerPage);
    const double sent = 4 + kPages * (kErasePacketBytes + kRowsPerPage * kRowPacketBytes);
    const double received = 4 + 3 + packets + 1;
    return (sent + received) * kBitsPerByte / kLineSpeed;
}

void BM_FirmwareDownloadOfAFullImage(benchmark::State& state)
{
    QTemporaryDir folder;
    ::setenv("XDG_DATA_HOME", folder.path().toLocal8Bit().constData(), 1);
    DataPath = folder.path() + QStringLiteral("/Korvane/Brisquale");
    QDir().mkpath(DataPath);
    WriteIni(QStringLiteral("comm"), QStringLiteral("commport"), QString::number(kLoaderPort));
    const QString imagePath = DataPath + QStringLiteral("/full.krv2");
    {
        QFile file(imagePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(fullImageFile()) < 0) {
            state.SkipWithError("cannot write the image file");
            return;
        }
    }
    QStringList messages;
    const MsgBox::Responder previous = MsgBox::setResponder([&messages](const MsgBox::Request& request) {
        messages << request.text;
        return MsgBox::Answer::Ok;
    });

    QProcess loader;
    loader.start(QCoreApplication::applicationDirPath() + QStringLiteral("/serial_loader"),
                 {QStringLiteral("--com"), QString::number(kLoaderPort), QStringLiteral("--product"),
                  QStringLiteral("krv2")});
    while (loader.waitForReadyRead(5000) && !loader.readAll().contains("serves COM")) {
    }
    if (loader.state() != QProcess::Running) {
        state.SkipWithError("the serial_loader simulator did not start");
        return;
    }

    FirmwareFlash window;
    window.Form_Load();
    window.txtFileName->setText(imagePath);
    double cpuSeconds = 0;
    bool completed = true;
    for (auto _ : state) {
        // The device is powered up once the window waits for its announcement.
        QTimer::singleShot(100, &loader, [&loader] { loader.write("\n"); });
        const double cpuBefore = processCpuSeconds();
        window.cmdDownload_Click();
        cpuSeconds += processCpuSeconds() - cpuBefore;
        completed = completed && window.lblDownload->text() == QStringLiteral("Download Complete!");
    }
    MsgBox::setResponder(previous);
    if (!completed || !messages.isEmpty()) {
        const std::string why = "the download did not complete: " + messages.join(QStringLiteral(" / ")).toStdString();
        state.SkipWithError(why.c_str());
    }
    const double line = lineSeconds();
    const double cpuPerDownload = cpuSeconds / static_cast<double>(state.iterations());
    state.counters["line_time_s"] = line;
    state.counters["program_cpu_s"] = cpuPerDownload;
    state.counters["cpu_percent_of_line_time"] = 100 * cpuPerDownload / line;
    loader.terminate();
    loader.waitForFinished(5000);
}
BENCHMARK(BM_FirmwareDownloadOfAFullImage)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

}  // namespace
