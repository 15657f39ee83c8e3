// Importing a 256 KB PIC24 program image from Intel HEX into the bootloader's work files, timed
// beside srec_cat (package srecord) converting the same file to binary, and importing a file that
// lists a 200,000-line image twice. All are measured in wall time: srec_cat runs as its own
// process, so its figure includes its start-up. Also the bootloader link's own work for writing
// and reading back a 64 KB image, on a line held in memory that answers every packet at once.
#include "firmware/HexImport.h"
#include "platform/AtomicFile.h"
#include "platform/PicBoot.h"
#include "tests/support/MemoryByteStream.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <array>
#include <span>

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
    // Saves note their temporary files in the data folder, as in the program.
    QTemporaryDir dataFolder;
    AtomicFile::keepLeftoverListIn(dataFolder.path());
    for (auto _ : state) {
        if (HexImport::SplitHexFile(image.hexPath(), files) != 1)
            state.SkipWithError("the import failed");
    }
    AtomicFile::keepLeftoverListIn({});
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

// 256 blocks of 256 bytes at 128 device addresses each, each written in one packet and read back
// in two of 128 bytes, as the program-memory write of the bootloader window does.
constexpr int kLinkBlocks = 256;
constexpr int kLinkWriteBlock = 256;
constexpr int kLinkReadBlock = 128;

void BM_BootloaderLinkWriteAndReadBack(benchmark::State& state)
{
    const QByteArray image = randomBytes(kLinkBlocks * kLinkWriteBlock, 9);
    BootRequest write;
    write.Command = PicBoot::WriteFlash;
    write.DataLength = kLinkWriteBlock;
    write.BlockSize = kLinkWriteBlock;
    write.BytesPerAddr = 2;
    write.MaxRetry = 2;
    BootRequest read = write;
    read.Command = PicBoot::ReadFlash;
    read.BlockSize = kLinkReadBlock;

    // The far end's answers, each released once the packet it answers has been written.
    MemoryByteStream answering;
    qsizetype written = 0;
    const auto exchange = [&](const QByteArray& body, const QByteArray& answer) {
        written += PicBoot::encodePacket(body).size();
        answering.replyAfterWritten(written, PicBoot::encodePacket(answer));
    };
    const auto header = [](quint8 command, int count, int address) {
        const char bytes[] = {static_cast<char>(command), static_cast<char>(count), static_cast<char>(address & 0xFF),
                              static_cast<char>((address >> 8) & 0xFF), static_cast<char>(address >> 16)};
        return QByteArray(bytes, sizeof bytes);
    };
    for (int block = 0; block < kLinkBlocks; ++block) {
        const int address = block * kLinkWriteBlock / 2;
        const QByteArray data = image.mid(block * kLinkWriteBlock, kLinkWriteBlock);
        exchange(header(PicBoot::WriteFlash, kLinkWriteBlock / 4, address) + data, QByteArray(1, PicBoot::WriteFlash));
        for (int offset = 0; offset < kLinkWriteBlock; offset += kLinkReadBlock) {
            const QByteArray readHeader = header(PicBoot::ReadFlash, kLinkReadBlock / 4, address + offset / 2);
            exchange(readHeader, readHeader + data.mid(offset, kLinkReadBlock));
        }
    }

    std::array<quint8, kLinkWriteBlock> received{};
    for (auto _ : state) {
        state.PauseTiming();
        MemoryByteStream link = answering;
        state.ResumeTiming();
        const qint32 handle = AttachPIC(link, 1000);
        for (int block = 0; block < kLinkBlocks; ++block) {
            write.Address = read.Address = block * kLinkWriteBlock / 2;
            const auto* data = reinterpret_cast<const quint8*>(image.constData()) + block * kLinkWriteBlock;
            if (WritePIC(handle, write, std::span(data, kLinkWriteBlock)) != kLinkWriteBlock
                || ReadPIC(handle, read, received) != kLinkWriteBlock) {
                state.SkipWithError("the link did not take the answers");
                break;
            }
        }
        ClosePIC(handle);
    }
    state.SetBytesProcessed(state.iterations() * image.size());
}
BENCHMARK(BM_BootloaderLinkWriteAndReadBack)->Unit(benchmark::kMillisecond);

}  // namespace
