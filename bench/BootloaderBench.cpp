// Importing a 256 KB PIC24 program image from Intel HEX into the bootloader's work files, timed
// beside srec_cat (package srecord) converting the same file to binary, and importing a file that
// lists a 200,000-line image twice. All are measured in wall time: srec_cat runs as its own
// process, so its figure includes its start-up.
#include "firmware/HexImport.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kImageBytes = 256 * 1024;
constexpr int kTwiceListedLines = 200000;

// A program image (phantom bytes 00) as srec_cat writes it in Intel HEX in records of
// `recordBytes`, its data records listed `listings` times, in a folder of its own.
class HexImage {
public:
    explicit HexImage(int imageBytes = kImageBytes, int recordBytes = 32, int listings = 1)
    {
        QByteArray image = randomBytes(imageBytes, 5);
        for (qsizetype i = 3; i < image.size(); i += 4)
            image[i] = 0;
        const QString binary = folder_.filePath(QStringLiteral("image.bin"));
        writeWholeFile(binary, image);
        ok_ = srecCat({binary, QStringLiteral("-binary"), QStringLiteral("-o"), hexPath(), QStringLiteral("-intel"),
                       QStringLiteral("-obs=%1").arg(recordBytes)});
        if (ok_ && listings > 1) {
            const QByteArray once = readWholeFile(hexPath());
            const QByteArray endRecord = ":00000001FF";
            const qsizetype end = once.lastIndexOf(endRecord);
            ok_ = end > 0;
            ok_ = ok_ && writeWholeFile(hexPath(), once.left(end).repeated(listings) + once.mid(end));
        }
    }
    bool ok() const { return ok_; }
    QString hexPath() const { return folder_.filePath(QStringLiteral("image.hex")); }
    QString path(const char* name) const { return folder_.filePath(QLatin1String(name)); }

    static bool srecCat(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("srec_cat"), arguments);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

private:
    QTemporaryDir folder_;
    bool ok_ = false;
};

void importImage(benchmark::State& state, const HexImage& image, qsizetype imageBytes)
{
    if (!image.ok()) {
        state.SkipWithError("srec_cat (package srecord) could not make the HEX file");
        return;
    }
    const HexImport::WorkFiles files{image.path("progmem.txt"), image.path("eedata.txt"), image.path("config.txt")};
    for (auto _ : state) {
        if (HexImport::SplitHexFile(image.hexPath(), files) != 1)
            state.SkipWithError("the import failed");
    }
    state.SetBytesProcessed(state.iterations() * imageBytes);
}

void BM_ImportHexImage(benchmark::State& state)
{
    importImage(state, HexImage(), kImageBytes);
}
BENCHMARK(BM_ImportHexImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every program-memory address twice: the import's sort meets a second ascending run over the
// same addresses. Bytes processed count the image once.
void BM_ImportHexImageListedTwice(benchmark::State& state)
{
    importImage(state, HexImage(kTwiceListedLines * 16, 16, 2), kTwiceListedLines * 16);
}
BENCHMARK(BM_ImportHexImageListedTwice)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SrecCatHexToBinary(benchmark::State& state)
{
    const HexImage image;
    if (!image.ok()) {
        state.SkipWithError("srec_cat (package srecord) could not make the HEX file");
        return;
    }
    const QStringList arguments{image.hexPath(), QStringLiteral("-intel"), QStringLiteral("-o"),
                                image.path("out.bin"), QStringLiteral("-binary")};
    for (auto _ : state) {
        if (!HexImage::srecCat(arguments))
            state.SkipWithError("srec_cat failed");
    }
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}
BENCHMARK(BM_SrecCatHexToBinary)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
