// Saving a small file (the size of the settings file) as every save that waits for the disk does: a
// temporary file noted in the save's list, written, brought to the disk, renamed over the file, and the
// new name brought to the disk with its folder.
#include "platform/AtomicFile.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_SaveSmallFile(benchmark::State& state)
{
    QTemporaryDir dataFolder;
    QTemporaryDir saves;
    AtomicFile::keepLeftoverListIn(dataFolder.path());
    const QString path = saves.filePath(QStringLiteral("brisquale.ini"));
    const QByteArray content = randomBytes(2048, 3);
    for (auto _ : state) {
        if (AtomicFile::write(path, content))
            state.SkipWithError("the save failed");
    }
    AtomicFile::keepLeftoverListIn({});
}
BENCHMARK(BM_SaveSmallFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
