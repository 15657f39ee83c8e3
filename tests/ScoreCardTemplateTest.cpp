// The score-sheet template that the build puts into the program folder.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <zip.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

QString templatePath()
{
    return QCoreApplication::applicationDirPath() + "/score_card_default.doc";
}

const char* const bookmarkNames[] = {
    "Victory",   "PlayerTeam", "PlayerID", "PlayerName",  "NickName",   "AvgGames", "AvgAccuracy",
    "AvgDamage", "AvgSoldiering", "ClanName", "MissionName", "Date",     "Rank",     "TotalDamage",
    "Soldiering", "ShotsFired", "Accuracy", "WIA",         "KIA",        "AmmoAdds",
};

struct Package {
    std::vector<std::string> names;  // in the order stored
    std::map<std::string, std::string> parts;
};

bool readPackage(const QString& path, Package& package)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return false;
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_file_t* file = nullptr;
        ok = zip_stat_index(archive, index, 0, &stat) == 0 && (file = zip_fopen_index(archive, index, 0)) != nullptr;
        if (!ok)
            break;
        std::string bytes(stat.size, '\0');
        ok = zip_fread(file, bytes.data(), stat.size) == static_cast<zip_int64_t>(stat.size);
        zip_fclose(file);
        package.names.push_back(stat.name);
        package.parts[stat.name] = std::move(bytes);
    }
    zip_discard(archive);
    return ok;
}

class ScoreCardTemplate : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(readPackage(templatePath(), package_)) << "cannot read " << templatePath().toStdString();
        ASSERT_TRUE(package_.parts.count("word/document.xml"));
        const std::string& xml = package_.parts["word/document.xml"];
        ASSERT_TRUE(document_.load_buffer(xml.data(), xml.size()));
        body_ = document_.child("w:document").child("w:body");
        ASSERT_TRUE(body_);
    }

    // Tables counted the way a word processor numbers them: those of the body, in order.
    std::vector<pugi::xml_node> tables() const
    {
        std::vector<pugi::xml_node> found;
        for (pugi::xml_node table : body_.children("w:tbl"))
            found.push_back(table);
        return found;
    }

    Package package_;
    pugi::xml_document document_;
    pugi::xml_node body_;
};

TEST_F(ScoreCardTemplate, IsAPackageOfWellFormedPartsWithContentTypesFirst)
{
    ASSERT_FALSE(package_.names.empty());
    EXPECT_EQ(package_.names.front(), "[Content_Types].xml");
    for (const auto& [name, bytes] : package_.parts) {
        pugi::xml_document part;
        EXPECT_TRUE(part.load_buffer(bytes.data(), bytes.size())) << name;
    }

    pugi::xml_document types;
    const std::string& typesXml = package_.parts["[Content_Types].xml"];
    ASSERT_TRUE(types.load_buffer(typesXml.data(), typesXml.size()));
    for (pugi::xml_node entry : types.child("Types").children("Override")) {
        const std::string part = std::string(entry.attribute("PartName").value()).substr(1);
        EXPECT_TRUE(package_.parts.count(part)) << "content type for a missing part " << part;
    }
    pugi::xml_document relations;
    const std::string& relationsXml = package_.parts["word/_rels/document.xml.rels"];
    ASSERT_TRUE(relations.load_buffer(relationsXml.data(), relationsXml.size()));
    for (pugi::xml_node relation : relations.child("Relationships").children("Relationship"))
        EXPECT_TRUE(package_.parts.count(std::string("word/") + relation.attribute("Target").value()))
            << relation.attribute("Target").value();
}

TEST_F(ScoreCardTemplate, EveryBookmarkEnclosesTextWithinOneParagraph)
{
    std::set<std::string> ids;
    for (pugi::xpath_node start : document_.select_nodes("//w:bookmarkStart"))
        EXPECT_TRUE(ids.insert(start.node().attribute("w:id").value()).second) << "bookmark id used twice";
    EXPECT_EQ(ids.size(), std::size(bookmarkNames));

    for (const char* name : bookmarkNames) {
        SCOPED_TRACE(name);
        const pugi::xpath_node_set starts =
            document_.select_nodes(("//w:bookmarkStart[@w:name='" + std::string(name) + "']").c_str());
        ASSERT_EQ(starts.size(), 1u);
        const pugi::xml_node start = starts.first().node();
        const std::string id = start.attribute("w:id").value();

        pugi::xml_node end;
        std::string text;
        for (pugi::xml_node node = start.next_sibling(); node && !end; node = node.next_sibling()) {
            if (std::string(node.name()) == "w:bookmarkEnd" && id == node.attribute("w:id").value())
                end = node;
            else if (std::string(node.name()) == "w:r")
                text += node.child("w:t").text().get();
        }
        EXPECT_TRUE(end) << "no end in the same paragraph";
        EXPECT_EQ(std::string(start.parent().name()), "w:p");
        EXPECT_FALSE(text.empty());
    }
}

TEST_F(ScoreCardTemplate, HoldsFiveTablesWithThePhotoCellAndTwoHitLists)
{
    const std::vector<pugi::xml_node> found = tables();
    ASSERT_EQ(found.size(), 5u);
    EXPECT_TRUE(document_.select_nodes("//w:tbl//w:tbl").empty()) << "nested tables shift the numbering";
    for (size_t i = 0; i + 1 < found.size(); ++i)
        EXPECT_NE(std::string(found[i].next_sibling().name()), "w:tbl") << "tables " << i + 1 << " and " << i + 2
                                                                        << " would merge into one";

    EXPECT_TRUE(found[0].child("w:tr").child("w:tc").child("w:p")) << "table 1 has no cell (1,1)";

    for (int number : {4, 5}) {
        SCOPED_TRACE("table " + std::to_string(number));
        std::vector<pugi::xml_node> rows;
        for (pugi::xml_node row : found[static_cast<size_t>(number - 1)].children("w:tr"))
            rows.push_back(row);
        ASSERT_EQ(rows.size(), 21u);
        for (size_t row = 1; row < rows.size(); ++row) {
            int cells = 0;
            for (pugi::xml_node cell : rows[row].children("w:tc"))
                cells += cell.child("w:p") ? 1 : 0;
            EXPECT_GE(cells, 3) << "row " << row + 1;
        }
    }
}

QString officeProgram()
{
    for (const char* name : {"libreoffice", "soffice"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

TEST(ScoreCardRendering, ConvertsToAOnePagePdf)
{
    const QString office = officeProgram();
    if (office.isEmpty())
        GTEST_SKIP() << "neither libreoffice nor soffice is on PATH";

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString home = folder.filePath("home");
    const QString out = folder.filePath("out");
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(out));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);  // a profile of its own, apart from any running office
    process.setProcessEnvironment(environment);
    process.start(office, {"--headless", "--convert-to", "pdf", "--outdir", out, templatePath()});
    ASSERT_TRUE(process.waitForFinished(300000)) << "the office program did not finish";
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    QFile pdf(out + "/score_card_default.pdf");
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << process.readAllStandardOutput().toStdString();
    const QByteArray bytes = pdf.readAll();
    ASSERT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(QString::fromLatin1(bytes).count(QRegularExpression("/Type\\s*/Page(?!s)")), 1) << "not one page";
}

}  // namespace
