// Firmware downloads over a pseudo-terminal to the simulated serial loader: the program's port at
// 19200 bit/s, the loader's own checks of every packet, its flash, and the ways a download fails.
#include "firmware/KrvFile.h"
#include "firmware/SerialLoader.h"
#include "platform/CommControl.h"
#include "tests/devices/SerialLoaderDevice.h"
#include "tests/support/FakeTransferView.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr int kPort = 6;
constexpr int kShortWaitMs = 300;

// A window that lets events run, and whose operator never presses Stop.
class EventView : public FakeTransferView<SerialLoaderView> {
public:
    void showStatus(const QString& text) override { lastStatus = text; }
    void showCurrentRecord(const QString&) override {}
    void showProgress(double fraction) override { lastProgress = fraction; }
    void deviceAnswered() override {}
    void receiveFailed() override { ++receiveFailures; }
    void processMessages() override { TransferView::processMessages(); }
    void waitForStop(int timeoutMs) override
    {
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }

    QString lastStatus;
    double lastProgress = 0;
    int receiveFailures = 0;
};

// A .KRV2 file: pages 0, 3 and 511 used, rows 0 and 25 listed, image bytes for the first four pages.
QByteArray pageFile()
{
    QByteArray text = "3,,1FF\r\n0,19\r\n";
    const int bytes = 4 * 8 * 192;
    QByteArray line;
    for (int index = 0; index < bytes; ++index) {
        line.append(QByteArray::number((index * 13 + index / 192) % 256, 16).rightJustified(2, '0').toUpper());
        if (line.size() == 96 || index == bytes - 1) {
            text.append(line + "\r\n");
            line.clear();
        }
    }
    return text;
}

QByteArray intelRecord(int dataBytes, int address)
{
    QByteArray record;
    record.append(static_cast<char>(dataBytes));
    record.append(static_cast<char>(address >> 8));
    record.append(static_cast<char>(address & 0xFF));
    record.append('\0');
    for (int index = 0; index < dataBytes; ++index)
        record.append(static_cast<char>(0xA0 + index));
    unsigned sum = 0;
    for (const char byte : record)
        sum += static_cast<quint8>(byte);
    record.append(static_cast<char>((256 - sum % 256) % 256));
    return record;
}

class SerialLoaderOnALine : public testing::Test {
protected:
    void startDevice(SerialLoaderDevice::Product product)
    {
        device_ = std::make_unique<SerialLoaderDevice>(product);
        ASSERT_TRUE(device_->linkAsComPort(kPort));
        comm_.setCommPort(kPort);
        ASSERT_TRUE(comm_.setSettings(QStringLiteral("19200,n,8,1")));
        ASSERT_FALSE(comm_.setPortOpen(true));
    }

    SerialLoader::Result sendImage(const Krv2Image& image, int waitTimeoutMs = SerialLoader::kWaitTimeoutMs)
    {
        device_->powerUp("\r\nKorvane loader 2.1\r\n");
        SerialLoader loader(comm_, view_, waitTimeoutMs);
        return loader.sendImage(image);
    }

    EventView view_;
    CommControl comm_;
    std::unique_ptr<SerialLoaderDevice> device_;
};

}  // namespace

TEST_F(SerialLoaderOnALine, ImageDownloadLeavesTheFilesImageInEveryUsedPage)
{
    startDevice(SerialLoaderDevice::Product::PageLoader);
    const std::optional<Krv2Image> image = ParseKrv2Image(pageFile());
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->UsedPages, 3);

    EXPECT_EQ(sendImage(*image).outcome, SerialLoader::Outcome::Completed);
    EXPECT_TRUE(device_->transferEnded());
    EXPECT_EQ(device_->checksumFailures(), 0);
    EXPECT_EQ(device_->packetsReceived(), 3 * 9);
    const QByteArray flash = device_->flash();
    const auto imageBytes = [&](int page) {
        return QByteArray(reinterpret_cast<const char*>(image->PageImage.data()) + page * 1536, 1536);
    };
    for (const int page : {0, 3, 511})
        EXPECT_EQ(flash.mid(page * 1536, 1536), imageBytes(page)) << "page " << page;
    // Pages the file does not use keep the old firmware, though the file has bytes for them.
    EXPECT_EQ(flash.mid(1536, 2 * 1536), QByteArray(2 * 1536, '\0'));
    EXPECT_EQ(flash.mid(511 * 1536, 1536), QByteArray(1536, '\xFF'));
    EXPECT_EQ(view_.lastStatus, "Loaded 192 code words");
    EXPECT_EQ(view_.lastProgress, 1.0);
}

TEST_F(SerialLoaderOnALine, RecordDownloadDeliversEveryRecordUnchanged)
{
    startDevice(SerialLoaderDevice::Product::RecordLoader);
    const QByteArray records[] = {intelRecord(16, 0x0000), intelRecord(46, 0x0010), intelRecord(0, 0x0000)};
    QStringList lines;
    for (const QByteArray& record : records)
        lines << QStringLiteral(":") + QString::fromLatin1(record.toHex().toUpper());
    device_->powerUp();
    SerialLoader loader(comm_, view_);

    EXPECT_EQ(loader.sendRecords(lines).outcome, SerialLoader::Outcome::Completed);
    ASSERT_EQ(device_->records().size(), 3u);
    for (std::size_t index = 0; index < 3; ++index)
        EXPECT_EQ(device_->records()[index], records[index]);
    EXPECT_EQ(device_->checksumFailures(), 0);
    EXPECT_TRUE(device_->transferEnded());
}

TEST_F(SerialLoaderOnALine, LoaderScenarios)
{
    struct Case {
        const char* name;
        SerialLoaderDevice::Product product;
        std::function<void(SerialLoaderDevice&)> arrange;
        SerialLoader::Outcome outcome;
        int packets;
    };
    const Case cases[] = {
        {"a record loader refuses an image", SerialLoaderDevice::Product::RecordLoader, [](SerialLoaderDevice&) {},
         SerialLoader::Outcome::WrongProduct, 0},
        {"ten resends are made good", SerialLoaderDevice::Product::PageLoader,
         [](SerialLoaderDevice& device) { device.requestResends(3, 10); }, SerialLoader::Outcome::Completed,
         9 + 10},
        {"the eleventh resend ends it", SerialLoaderDevice::Product::PageLoader,
         [](SerialLoaderDevice& device) { device.requestResends(3, 11); }, SerialLoader::Outcome::TooManyErrors,
         3 + 11},
        {"an invalid address", SerialLoaderDevice::Product::PageLoader,
         [](SerialLoaderDevice& device) { device.replyInsteadAt(0, 'e'); },
         SerialLoader::Outcome::InvalidEraseAddress, 1},
        {"another reply to a row", SerialLoaderDevice::Product::PageLoader,
         [](SerialLoaderDevice& device) { device.replyInsteadAt(4, 'b'); }, SerialLoader::Outcome::InvalidResponse,
         5},
        {"silence", SerialLoaderDevice::Product::PageLoader,
         [](SerialLoaderDevice& device) { device.fallSilentAt(2); }, SerialLoader::Outcome::TimedOut, 3},
    };
    for (const Case& test : cases) {
        startDevice(test.product);
        test.arrange(*device_);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(sendImage(*ParseKrv2Image("\r\n\r\n"), kShortWaitMs).outcome, test.outcome) << test.name;
        EXPECT_EQ(device_->packetsReceived(), test.packets) << test.name;
        if (test.outcome == SerialLoader::Outcome::TimedOut) {
            EXPECT_GE(clock.elapsed(), kShortWaitMs) << test.name;
        }
        ASSERT_FALSE(comm_.setPortOpen(false));
    }
}

TEST_F(SerialLoaderOnALine, ADeviceThatGoesAwayIsReportedOnceAndTheWaitRunsOut)
{
    startDevice(SerialLoaderDevice::Product::PageLoader);
    device_->goAwayAt(4);
    QObject::connect(device_.get(), &SerialLoaderDevice::wentAway, [this] {
        QTimer::singleShot(0, &comm_, [this] { device_.reset(); });
    });
    EXPECT_EQ(sendImage(*ParseKrv2Image("\r\n\r\n"), kShortWaitMs).outcome, SerialLoader::Outcome::TimedOut);
    EXPECT_EQ(view_.receiveFailures, 1);
    EXPECT_EQ(device_, nullptr);
}
