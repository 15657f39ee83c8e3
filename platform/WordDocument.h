#pragma once

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <vector>

class WordApplication;

// One open document of the word processor: a WordprocessingML (OOXML) package held in memory.
// Tables are numbered from 1 in document order (tables nested in a cell are not counted), rows and
// cells from 1 within their table and row. Every operation returns false on failure and then
// lastError() says why; a closed document refuses everything.
class WordDocument {
public:
    WordDocument(const WordDocument&) = delete;
    WordDocument& operator=(const WordDocument&) = delete;
    ~WordDocument();

    // The bookmark's content becomes `text`; the bookmark stays, around the new text, and the text
    // keeps the formatting of the content it replaces. Tabs and line breaks are kept; characters a
    // document cannot carry (NUL and most other controls) are left out. Bookmark names are matched
    // without regard to case.
    bool setBookmarkText(const QString& name, const QString& text);
    // The cell's content becomes one paragraph holding `text`, formatted as its first paragraph was.
    bool setCellText(int table, int row, int column, const QString& text);
    // Widens the table to `columns` columns when it has fewer. Each row gains empty copies of its
    // last cell; a row whose last cell goes across several columns (a heading) has it go across the
    // new ones too. The new columns are as wide as the last one, and then all narrow alike so that
    // the table keeps its width.
    bool widenTable(int table, int columns);
    // Embeds the picture of a BMP, JPEG, GIF or PNG file inline at the end of the cell's first
    // paragraph, scaled to fit the cell and keeping its proportions.
    bool addPictureToCell(int table, int row, int column, const QString& pictureFile);

    // Writes the package to `path`, replacing a file there. The file takes the name only once it is
    // whole: a run killed meanwhile leaves no part of a document under it. The document stays open.
    bool saveAs(const QString& path);
    // One copy of the whole document for the default printer, printed in the background: the copy
    // is queued and WordApplication::waitForPrinting() prints it. false when there is no print path.
    bool printOut();
    // Discards the document without saving it.
    void close();

    bool isOpen() const { return application_ != nullptr; }
    QString lastError() const { return lastError_; }

    // Reading back: nothing when the bookmark, table or cell does not exist.
    std::optional<QString> bookmarkText(const QString& name) const;
    std::optional<QString> cellText(int table, int row, int column) const;
    // The bytes of each picture shown inline in the cell, in order.
    std::optional<std::vector<QByteArray>> cellPictures(int table, int row, int column) const;

private:
    friend class WordApplication;
    explicit WordDocument(WordApplication* application);
    bool load(const QString& packagePath);
    void detach() { application_ = nullptr; }

    struct Part {
        std::string name;
        std::string bytes;
    };
    struct BookmarkRange {
        pugi::xml_node start;
        pugi::xml_node end;
    };

    bool fail(const QString& reason);
    bool requireOpen();
    const Part* findPart(const std::string& name) const;
    bool parsePart(const std::string& name, pugi::xml_document& into);
    std::optional<BookmarkRange> findBookmark(const QString& name) const;
    pugi::xml_node findTable(int table) const;
    pugi::xml_node findCell(int table, int row, int column) const;
    pugi::xml_node cellOrFail(int table, int row, int column);
    std::string relationshipTarget(const char* id) const;
    std::string packageBytes();

    WordApplication* application_;
    std::vector<Part> parts_;  // in package order; the three parsed parts are refreshed on save
    std::string mainPartName_;
    std::string relationshipsPartName_;
    pugi::xml_document main_;
    pugi::xml_document relationships_;
    pugi::xml_document contentTypes_;
    QString lastError_;
};
