// The word processor's documents: bookmarks, table cells, pictures, saving, printing.
#include "platform/WordApplication.h"
#include "tests/OfficeSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// A 1 x 1 GIF: Qt reads GIF but cannot write it.
const QByteArray kOnePixelGif = QByteArray::fromHex(
    "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");

QByteArray pictureBytes(const char* format, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

class WordDocumentTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        word_ = WordApplication::startInFolder(folder_.path());
        ASSERT_NE(word_, nullptr);
        document_ = word_->addDocument(shippedTemplate());
        ASSERT_NE(document_, nullptr) << word_->lastError().toStdString();
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The saved document, opened again.
    std::shared_ptr<WordDocument> saveAndReopen()
    {
        const QString path = folder_.filePath("saved.doc");
        EXPECT_TRUE(document_->saveAs(path)) << document_->lastError().toStdString();
        auto reopened = word_->addDocument(path);
        EXPECT_NE(reopened, nullptr) << word_->lastError().toStdString();
        return reopened;
    }

    QTemporaryDir folder_;
    std::unique_ptr<WordApplication> word_;
    std::shared_ptr<WordDocument> document_;
};

TEST_F(WordDocumentTest, BookmarkTextIsReplacedAndTheBookmarkStays)
{
    ASSERT_TRUE(document_->setBookmarkText("PlayerName", "Ann Lee"));
    ASSERT_TRUE(document_->setBookmarkText("playername", "Bob  Ray"));  // names match without case
    ASSERT_TRUE(document_->setBookmarkText("Victory", "Team Won!"));
    ASSERT_TRUE(document_->setBookmarkText("ClanName", "tab\there\nnext"));
    auto reopened = saveAndReopen();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->bookmarkText("PlayerName"), "Bob  Ray");
    EXPECT_EQ(reopened->bookmarkText("Victory"), "Team Won!");
    EXPECT_EQ(reopened->bookmarkText("ClanName"), "tab\there\nnext");
    // A bookmark the sheet leaves alone keeps the template's text.
    EXPECT_EQ(reopened->bookmarkText("NickName"), document_->bookmarkText("NickName"));
}

TEST_F(WordDocumentTest, CharactersADocumentCannotCarryAreLeftOut)
{
    const QString text = QString("a") + QChar(0) + QChar(0x01) + "b" + QChar(0xD800) + QString::fromUtf16(u"c\U0001F600");
    ASSERT_TRUE(document_->setBookmarkText("Date", text));
    ASSERT_TRUE(document_->setCellText(4, 2, 1, text));
    auto reopened = saveAndReopen();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->bookmarkText("Date"), QString::fromUtf16(u"abc\U0001F600"));
    EXPECT_EQ(reopened->cellText(4, 2, 1), QString::fromUtf16(u"abc\U0001F600"));
}

TEST_F(WordDocumentTest, MissingPlacesAreErrors)
{
    EXPECT_FALSE(document_->setBookmarkText("NoSuchMark", "x"));
    EXPECT_TRUE(document_->lastError().contains("NoSuchMark"));
    EXPECT_FALSE(document_->setCellText(6, 1, 1, "x"));
    EXPECT_FALSE(document_->setCellText(4, 22, 1, "x"));
    EXPECT_FALSE(document_->setCellText(4, 2, 4, "x"));
    EXPECT_FALSE(document_->setCellText(0, 1, 1, "x"));
    EXPECT_FALSE(document_->addPictureToCell(9, 1, 1, writeFile("p.gif", kOnePixelGif)));
    EXPECT_FALSE(document_->addPictureToCell(1, 1, 1, writeFile("not-a-picture.gif", "plain text")));
    EXPECT_FALSE(document_->addPictureToCell(1, 1, 1, folder_.filePath("absent.bmp")));
    EXPECT_EQ(document_->bookmarkText("NoSuchMark"), std::nullopt);
    EXPECT_EQ(document_->cellText(4, 22, 1), std::nullopt);
}

TEST_F(WordDocumentTest, CellTextReplacesTheCellsContent)
{
    ASSERT_TRUE(document_->setCellText(4, 2, 1, "Blue 12:  35  (Ace)"));
    ASSERT_TRUE(document_->setCellText(4, 2, 1, "Red 3:  9"));
    ASSERT_TRUE(document_->setCellText(5, 21, 3, "Stuns:  2"));
    auto reopened = saveAndReopen();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->cellText(4, 2, 1), "Red 3:  9");
    EXPECT_EQ(reopened->cellText(5, 21, 3), "Stuns:  2");
    EXPECT_EQ(reopened->cellText(4, 3, 1), "");
}

// The picture's frame in the saved main part: its extent in EMU.
std::pair<long long, long long> pictureExtent(const QString& packagePath)
{
    const QByteArray xml = readPackagePart(packagePath, "word/document.xml");
    pugi::xml_document document;
    EXPECT_TRUE(document.load_buffer(xml.constData(), static_cast<size_t>(xml.size())));
    const pugi::xml_node extent = document.select_node("//wp:inline/wp:extent").node();
    return {extent.attribute("cx").as_llong(), extent.attribute("cy").as_llong()};
}

TEST_F(WordDocumentTest, PicturesOfEachFormatAreEmbeddedInTheCell)
{
    const std::pair<const char*, QByteArray> pictures[] = {
        {"photo.bmp", pictureBytes("BMP", {30, 20})},
        {"photo.jpg", pictureBytes("JPEG", {30, 20})},
        {"photo.gif", kOnePixelGif},
    };
    for (const auto& [name, bytes] : pictures) {
        SCOPED_TRACE(name);
        document_ = word_->addDocument(shippedTemplate());
        ASSERT_TRUE(document_->addPictureToCell(1, 1, 1, writeFile(name, bytes))) << document_->lastError().toStdString();
        auto reopened = saveAndReopen();
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(reopened->cellPictures(1, 1, 1), std::vector<QByteArray>{bytes});
        EXPECT_EQ(reopened->cellPictures(1, 1, 2), std::vector<QByteArray>{});
    }
}

// Two tables: a cell 2000 twips wide with margins of 100 and 150 spanning rows of 1000 and 800
// twips, and below it a cell spanning both grid columns (5000 twips) in a row of no set height.
const QByteArray kSizedCells = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>
<w:tbl><w:tblPr><w:tblCellMar><w:left w:w="100" w:type="dxa"/><w:right w:w="150" w:type="dxa"/></w:tblCellMar></w:tblPr>
<w:tblGrid><w:gridCol w:w="2000"/><w:gridCol w:w="3000"/></w:tblGrid>
<w:tr><w:trPr><w:trHeight w:val="1000"/></w:trPr><w:tc><w:tcPr><w:tcW w:w="2000" w:type="dxa"/><w:vMerge w:val="restart"/></w:tcPr><w:p/></w:tc><w:tc><w:p/></w:tc></w:tr>
<w:tr><w:trPr><w:trHeight w:val="800" w:hRule="atLeast"/></w:trPr><w:tc><w:tcPr><w:tcW w:w="2000" w:type="dxa"/><w:vMerge/></w:tcPr><w:p/></w:tc><w:tc><w:p/></w:tc></w:tr>
<w:tr><w:tc><w:tcPr><w:gridSpan w:val="2"/></w:tcPr><w:p/></w:tc></w:tr>
</w:tbl><w:p/></w:body></w:document>)";

TEST_F(WordDocumentTest, PictureIsScaledToFitItsCellKeepingItsProportions)
{
    const QString sized = folder_.filePath("sized.doc");
    copyPackageWithPart(shippedTemplate(), sized, "word/document.xml", kSizedCells);
    struct Case {
        int row;
        QSize pixels;
        long long boundWidth;   // twips, when the width limits the picture
        long long boundHeight;  // twips, when the height does
    };
    for (const Case& c : {Case{1, {400, 100}, 1750, 0}, Case{1, {20, 200}, 0, 1800}, Case{3, {20, 200}, 4750, 0}}) {
        SCOPED_TRACE(c.pixels.width());
        document_ = word_->addDocument(sized);
        ASSERT_NE(document_, nullptr) << word_->lastError().toStdString();
        ASSERT_TRUE(document_->addPictureToCell(1, c.row, 1, writeFile("photo.bmp", pictureBytes("BMP", c.pixels))));
        const QString path = folder_.filePath("scaled.doc");
        ASSERT_TRUE(document_->saveAs(path));
        const auto [cx, cy] = pictureExtent(path);
        if (c.boundWidth)
            EXPECT_NEAR(cx, c.boundWidth * 635, 1);
        else
            EXPECT_NEAR(cy, c.boundHeight * 635, 1);
        EXPECT_NEAR(static_cast<double>(cx) / cy, static_cast<double>(c.pixels.width()) / c.pixels.height(), 0.01);
        auto reopened = word_->addDocument(path);
        ASSERT_NE(reopened, nullptr) << word_->lastError().toStdString();
        EXPECT_EQ(reopened->cellPictures(1, c.row, 1)->size(), 1u);
    }
}

TEST_F(WordDocumentTest, DocumentsStayOpenUntilClosedOrQuit)
{
    EXPECT_EQ(word_->openDocumentCount(), 1);
    auto second = word_->addDocument(shippedTemplate());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(word_->openDocumentCount(), 2);
    second->close();
    EXPECT_EQ(word_->openDocumentCount(), 1);
    EXPECT_FALSE(second->setBookmarkText("Date", "x"));

    EXPECT_EQ(word_->addDocument(folder_.filePath("absent.doc")), nullptr);
    EXPECT_FALSE(word_->lastError().isEmpty());
    EXPECT_EQ(word_->addDocument(writeFile("plain.doc", "not a package")), nullptr);
    EXPECT_EQ(word_->openDocumentCount(), 1);

    word_->quit();
    EXPECT_FALSE(document_->isOpen());
    EXPECT_FALSE(document_->saveAs(folder_.filePath("after-quit.doc")));
    EXPECT_EQ(word_->addDocument(shippedTemplate()), nullptr);
}

TEST_F(WordDocumentTest, SavingIntoAMissingFolderFails)
{
    EXPECT_FALSE(document_->saveAs(folder_.filePath("missing/sheet.doc")));
    EXPECT_FALSE(document_->lastError().isEmpty());
}

TEST_F(WordDocumentTest, FilledDocumentOpensInLibreOffice)
{
    ASSERT_TRUE(document_->setBookmarkText("PlayerName", "Ann Lee"));
    ASSERT_TRUE(document_->setCellText(4, 2, 1, "Blue 12:  35  (Ace)"));
    ASSERT_TRUE(document_->addPictureToCell(1, 1, 1, writeFile("photo.jpg", pictureBytes("JPEG", {60, 80}))));
    const QString path = folder_.filePath("filled.doc");
    ASSERT_TRUE(document_->saveAs(path));
    expectOpensInOffice(path);
}

TEST_F(WordDocumentTest, PrintingWithoutAPrintPathFails)
{
    ScopedSearchPath emptyPath(folder_.filePath("no-programs"));
    EXPECT_FALSE(document_->printOut());
    EXPECT_TRUE(document_->lastError().contains("No print path")) << document_->lastError().toStdString();
    EXPECT_EQ(word_->queuedPrintCount(), 0);
}

TEST_F(WordDocumentTest, PrintingRendersTheDocumentAndHandsItToTheSpooler)
{
    if (officeProgramOnPath().isEmpty())
        GTEST_SKIP() << "libreoffice is not on PATH";
    FakeSpooler spooler(folder_.filePath("spooler"));
    ASSERT_TRUE(document_->setBookmarkText("PlayerName", "Ann Lee"));
    ASSERT_TRUE(document_->printOut()) << document_->lastError().toStdString();
    ASSERT_TRUE(word_->waitForPrinting()) << word_->lastError().toStdString();
    const QList<QByteArray> jobs = spooler.jobs();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_TRUE(jobs.front().startsWith("%PDF"));

    spooler.failNextJobs();
    ASSERT_TRUE(document_->printOut());
    EXPECT_FALSE(word_->waitForPrinting());
    EXPECT_TRUE(word_->lastError().startsWith("No printer is set up")) << word_->lastError().toStdString();
    EXPECT_EQ(word_->queuedPrintCount(), 0);
}

TEST_F(WordDocumentTest, QueuedCopiesRenderInOneOfficeRunAndPrintInTheirOrder)
{
    FakeOffice office(folder_.filePath("office"));
    FakeSpooler spooler(folder_.filePath("spooler"));
    const QStringList names = {"Ann", "Bob", "Cy"};
    for (const QString& name : names) {
        auto document = word_->addDocument(shippedTemplate());
        ASSERT_TRUE(document->setBookmarkText("PlayerName", name));
        ASSERT_TRUE(document->printOut()) << document->lastError().toStdString();
        document->close();
    }
    EXPECT_EQ(word_->queuedPrintCount(), 3);
    EXPECT_TRUE(spooler.jobs().isEmpty()) << "queued copies wait for waitForPrinting";

    std::vector<std::pair<int, int>> steps;
    ASSERT_TRUE(word_->waitForPrinting([&steps](int done, int total) { steps.emplace_back(done, total); }))
        << word_->lastError().toStdString();
    EXPECT_EQ(office.runs(), 1);
    const QList<QByteArray> jobs = spooler.jobs();
    ASSERT_EQ(jobs.size(), names.size());
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        auto printed = word_->addDocument(writeFile(QString("job%1.doc").arg(i), FakeOffice::renderedDocument(jobs[i])));
        ASSERT_NE(printed, nullptr) << word_->lastError().toStdString();
        EXPECT_EQ(printed->bookmarkText("PlayerName"), names[i]);
    }
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), std::make_pair(6, 6)) << "three copies rendered, three handed over";
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(word_->queuedPrintCount(), 0);
    EXPECT_TRUE(word_->waitForPrinting()) << "nothing is left to print";
    EXPECT_EQ(office.runs(), 1);
}

// A package of the shipped template's parts and two more of `size` bytes each.
QString packageWithLargeParts(const QString& folder, qsizetype size)
{
    const QString withOne = folder + "/one-large.doc";
    const QString withTwo = folder + "/two-large.doc";
    copyPackageWithPart(shippedTemplate(), withOne, "word/styles.xml", QByteArray(size, ' '));
    copyPackageWithPart(withOne, withTwo, "docProps/app.xml", QByteArray(size, ' '));
    return withTwo;
}

TEST_F(WordDocumentTest, CraftedPackagesAreRefusedAndTheWordProcessorGoesOn)
{
    struct Case {
        const char* name;
        QString path;
        const char* reason;
    };
    const Case cases[] = {
        {"index claims a terabyte", testFixture("score_card/huge-entry-size.doc"), "damaged"},
        {"200000 nested elements", testFixture("score_card/deeply-nested.doc"), "levels deep"},
        {"two parts of 33 MB", packageWithLargeParts(folder_.path(), 33 << 20), "more than 64 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFileInfo::exists(c.path)) << c.path.toStdString();
        EXPECT_EQ(word_->addDocument(c.path), nullptr);
        EXPECT_TRUE(word_->lastError().contains(c.reason)) << word_->lastError().toStdString();
        EXPECT_EQ(word_->openDocumentCount(), 1);
    }
    EXPECT_NE(word_->addDocument(shippedTemplate()), nullptr) << word_->lastError().toStdString();
}

TEST_F(WordDocumentTest, TablesWidenKeepingTheirWidthHeadingAndRowFormatting)
{
    const QString heading = *document_->cellText(4, 1, 1);
    EXPECT_TRUE(document_->widenTable(4, 2)) << "fewer columns than it has: nothing changes";
    ASSERT_TRUE(document_->widenTable(4, 12)) << document_->lastError().toStdString();
    ASSERT_TRUE(document_->setCellText(4, 21, 12, "Yellow 31:  150  (Ace)"));
    ASSERT_TRUE(document_->setCellText(4, 2, 4, "Red 60:  5"));
    EXPECT_FALSE(document_->widenTable(6, 4));
    EXPECT_FALSE(document_->setCellText(4, 2, 13, "x"));

    const QString path = folder_.filePath("widened.doc");
    ASSERT_TRUE(document_->saveAs(path));
    auto reopened = word_->addDocument(path);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->cellText(4, 1, 1), heading);
    EXPECT_EQ(reopened->cellText(4, 1, 2), std::nullopt) << "the heading goes across all columns";
    EXPECT_EQ(reopened->cellText(4, 21, 12), "Yellow 31:  150  (Ace)");
    EXPECT_EQ(reopened->cellText(4, 2, 4), "Red 60:  5");
    EXPECT_EQ(reopened->cellText(4, 2, 12), "");
    EXPECT_EQ(reopened->cellText(5, 2, 4), std::nullopt) << "other tables keep their columns";

    const QByteArray xml = readPackagePart(path, "word/document.xml");
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_buffer(xml.constData(), static_cast<size_t>(xml.size())));
    const pugi::xml_node table = saved.select_node("(//w:body/w:tbl)[4]").node();
    std::vector<long long> widths;
    for (pugi::xml_node column : table.child("w:tblGrid").children("w:gridCol"))
        widths.push_back(column.attribute("w:w").as_llong());
    ASSERT_EQ(widths.size(), 12u);
    EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0LL), 3 * 3402) << "the table keeps its width";
    EXPECT_LE(*std::max_element(widths.begin(), widths.end()) - *std::min_element(widths.begin(), widths.end()), 1);
    EXPECT_EQ(table.child("w:tr").child("w:tc").child("w:tcPr").child("w:gridSpan").attribute("w:val").as_int(), 12);
    for (pugi::xml_node row = table.child("w:tr").next_sibling("w:tr"); row; row = row.next_sibling("w:tr")) {
        std::vector<std::string> looks;
        for (pugi::xml_node cell : row.children("w:tc")) {
            const pugi::xml_node properties = cell.child("w:tcPr");
            EXPECT_EQ(properties.child("w:tcW").attribute("w:w").as_llong(), widths[looks.size()]);
            looks.push_back(properties.child("w:shd").attribute("w:fill").value()
                            + std::string(cell.child("w:p").child("w:pPr").child("w:pStyle").attribute("w:val").value()));
        }
        EXPECT_EQ(looks.size(), 12u);
        EXPECT_EQ(std::count(looks.begin(), looks.end(), looks.front()), 12) << "new cells look like the row's others";
    }
    expectOpensInOffice(path);
}

}  // namespace
