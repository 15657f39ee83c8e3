#include "missions_members/MemberPhotos.h"
#include "tests/support/DialogSupport.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kData = QStringLiteral("Photograph");
const QString kLength = QStringLiteral("PhotographLength");

TEST(PhotoPiecesTest, AreWholePiecesOfTenThousandThenTheRest)
{
    using Pieces = std::vector<std::pair<qint64, qint64>>;
    const std::pair<qint64, Pieces> cases[] = {
        {25000, {{0, 10000}, {10000, 10000}, {20000, 5000}}},
        {20000, {{0, 10000}, {10000, 10000}}},
        {9999, {{0, 9999}}},
        {0, {}},
    };
    for (const auto& [n, expected] : cases) {
        Pieces pieces;
        EXPECT_TRUE(forEachPhotoPiece(n, [&](qint64 offset, qint64 size) {
            pieces.emplace_back(offset, size);
            return true;
        }));
        EXPECT_EQ(pieces, expected) << n;
    }
}

class MemberPhotosTest : public testing::Test {
protected:
    void SetUp() override
    {
        openDefaultDatabase(database_, members_, "members", "Members");
        ASSERT_TRUE(members_.AddNew());
        members_.setValue("FirstName", "Ann");
        ASSERT_TRUE(members_.Update());
        members_.MoveLast();
    }

    QString writeFile(const QByteArray& bytes)
    {
        const QString path = folder_.filePath(QStringLiteral("photo%1.bin").arg(++files_));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The editor's way: edit the row, store the photo, store the row or drop the edit.
    bool store(const QByteArray& bytes)
    {
        EXPECT_TRUE(members_.Edit());
        if (!StorePhotoInDB(writeFile(bytes), members_, kData, kLength)) {
            members_.CancelUpdate();
            return false;
        }
        EXPECT_TRUE(members_.Update()) << members_.lastError().toStdString();
        return true;
    }

    QByteArray exported()
    {
        const QString path = folder_.filePath("exported.jpg");
        EXPECT_TRUE(ExportPhotoToFile(members_, kData, kLength, path));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    MessageRecorder messages_;
    QTemporaryDir folder_;
    int files_ = 0;
    Database database_;
    RecordSet members_;
};

TEST_F(MemberPhotosTest, PhotoIsStoredAndReadBackByteForByte)
{
    const QByteArray photo = randomBytes(25000, 1);
    ASSERT_TRUE(store(photo));
    EXPECT_EQ(members_.value(kLength).toInt(), 25000);
    EXPECT_EQ(members_.GetChunk(kData, 0, 100000), photo);
    EXPECT_EQ(exported(), photo);
    EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(MemberPhotosTest, SmallerPhotoReplacesALargerOneCompletely)
{
    ASSERT_TRUE(store(randomBytes(30000, 2)));
    const QByteArray smaller = randomBytes(5000, 3);
    ASSERT_TRUE(store(smaller));
    EXPECT_EQ(members_.value(kLength).toInt(), 5000);
    EXPECT_EQ(members_.GetChunk(kData, 0, 100000).size(), 5000);
    EXPECT_EQ(exported(), smaller);
}

TEST_F(MemberPhotosTest, OnlyPhotosAboveOneHundredThousandBytesAsk)
{
    ASSERT_TRUE(store(randomBytes(100000, 4)));
    EXPECT_TRUE(messages_.shown().empty());

    messages_.queueAnswer(MsgBox::Answer::Cancel);
    EXPECT_FALSE(store(randomBytes(100001, 5)));
    ASSERT_EQ(messages_.shown().size(), 1U);
    EXPECT_EQ(messages_.shown()[0].text,
              "This photo is large. Large photo's will reduce performance. Do you wish to proceed?");
    EXPECT_EQ(messages_.shown()[0].title, "Photo Warning");
    EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::Question);
    EXPECT_EQ(messages_.shown()[0].buttons, MsgBox::Buttons::OkCancel);
    EXPECT_EQ(members_.value(kLength).toInt(), 100000);
    EXPECT_EQ(exported(), randomBytes(100000, 4));

    EXPECT_TRUE(store(randomBytes(100001, 5)));
    EXPECT_EQ(members_.value(kLength).toInt(), 100001);
}

TEST_F(MemberPhotosTest, EmptyOrUnreadableFileStoresNothing)
{
    ASSERT_TRUE(store(randomBytes(1200, 6)));
    EXPECT_FALSE(store(QByteArray()));
    EXPECT_TRUE(messages_.shown().empty());

    ASSERT_TRUE(members_.Edit());
    EXPECT_FALSE(StorePhotoInDB(folder_.filePath("missing.jpg"), members_, kData, kLength));
    members_.CancelUpdate();
    ASSERT_EQ(messages_.shown().size(), 1U);
    EXPECT_TRUE(messages_.shown()[0].text.contains("missing.jpg")) << messages_.shown()[0].text.toStdString();
    EXPECT_EQ(messages_.shown()[0].icon, MsgBox::Icon::None);
    EXPECT_EQ(messages_.shown()[0].title, MsgBox::programTitle());
    EXPECT_EQ(members_.value(kLength).toInt(), 1200);
    EXPECT_EQ(exported(), randomBytes(1200, 6));
}

TEST_F(MemberPhotosTest, ExportWithoutPhotoGivesFalseAndAnEmptyFile)
{
    const QString path = folder_.filePath("none.jpg");
    EXPECT_FALSE(ExportPhotoToFile(members_, kData, kLength, path));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST_F(MemberPhotosTest, LoadShowsAStoredPictureAndKeepsTheBoxForBrokenBytes)
{
    QLabel box;
    ASSERT_TRUE(store(pictureBytes(8, 6, Qt::red, "BMP")));
    LoadPhotoFromDB(members_, kData, kLength, &box);
    ASSERT_FALSE(box.pixmap().isNull());
    EXPECT_EQ(box.pixmap().size(), QSize(8, 6));

    ASSERT_TRUE(store(randomBytes(300, 7)));
    LoadPhotoFromDB(members_, kData, kLength, &box);
    EXPECT_EQ(box.pixmap().size(), QSize(8, 6));
}

TEST(TempFileNameTest, EachCallCreatesANewEmptyPerFile)
{
    const QString first = MakeTempFileName();
    const QString second = MakeTempFileName();
    for (const QString& name : {first, second}) {
        const QFileInfo file(name);
        EXPECT_TRUE(file.exists()) << name.toStdString();
        EXPECT_EQ(file.size(), 0);
        EXPECT_TRUE(file.fileName().startsWith("per")) << name.toStdString();
        EXPECT_EQ(file.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    }
    EXPECT_NE(first, second);
    QFile::remove(first);
    QFile::remove(second);
}

}  // namespace
