#include "platform/WordDocument.h"

#include "platform/AtomicFile.h"
#include "platform/WordApplication.h"
#include "platform/XmlText.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

constexpr const char* kMainNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kOfficeDocumentType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char* kImageType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr const char* kPictureUri = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr const char* kContentTypesName = "[Content_Types].xml";

// The namespaces an inline picture is written in, by the prefixes word processors use for them.
const std::pair<const char*, const char*> kPictureNamespaces[] = {
    {"xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
    {"xmlns:wp", "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"},
    {"xmlns:a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"xmlns:pic", kPictureUri},
};

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;

// A package may unpack to this much at most: a score card with its pictures takes a few megabytes,
// and the sizes a package's index claims are not trusted.
constexpr zip_uint64_t kMaxUnpackedBytes = 64 * 1024 * 1024;
constexpr size_t kReadPieceBytes = 64 * 1024;
// Word processors nest a document a few dozen levels deep. The walks over a document recurse, so a
// part nested deeper than this is refused when it is read.
constexpr unsigned kMaxNestingDepth = 256;

constexpr size_t kSmallestCompressedPart = 4096;
constexpr zip_uint32_t kCompressionLevel = 6;

constexpr long long kEmuPerTwip = 635;
constexpr long long kEmuPerPixel = 9525;  // at 96 pixels per inch
constexpr long long kDefaultCellMarginTwips = 108;

struct PictureType {
    const char* readerFormat;
    const char* extension;
    const char* contentType;
};
constexpr PictureType kPictureTypes[] = {
    {"bmp", "bmp", "image/bmp"},
    {"jpeg", "jpeg", "image/jpeg"},
    {"gif", "gif", "image/gif"},
    {"png", "png", "image/png"},
};

enum class EntryRead { Complete, Damaged, TooLarge };

// Reads an entry's data as far as it really goes, piece by piece; more than `room` bytes is refused.
EntryRead readEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t room, std::string& bytes)
{
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file)
        return EntryRead::Damaged;
    EntryRead result = EntryRead::Complete;
    std::vector<char> piece(kReadPieceBytes);
    for (;;) {
        const zip_int64_t read = zip_fread(file, piece.data(), piece.size());
        if (read <= 0) {
            result = read < 0 ? EntryRead::Damaged : EntryRead::Complete;
            break;
        }
        if (static_cast<zip_uint64_t>(read) > room - bytes.size()) {
            result = EntryRead::TooLarge;
            break;
        }
        bytes.append(piece.data(), static_cast<size_t>(read));
    }
    zip_fclose(file);
    return result;
}

bool nestedDeeperThan(pugi::xml_node root, unsigned limit)
{
    struct DepthWalker : pugi::xml_tree_walker {
        unsigned limit = 0;
        bool tooDeep = false;
        bool for_each(pugi::xml_node&) override
        {
            tooDeep = static_cast<unsigned>(depth()) >= limit;
            return !tooDeep;
        }
    } walker;
    walker.limit = limit;
    root.traverse(walker);  // a loop over the tree, not a recursion
    return walker.tooDeep;
}

bool named(pugi::xml_node node, const char* name)
{
    return std::strcmp(node.name(), name) == 0;
}

std::string folderOf(const std::string& partName)
{
    const auto slash = partName.rfind('/');
    return slash == std::string::npos ? std::string() : partName.substr(0, slash + 1);
}

std::string xmlText(const pugi::xml_document& document)
{
    struct Writer : pugi::xml_writer {
        std::string text;
        void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
    } writer;
    document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(writer.text);
}

// One run holding `text`, formatted with a copy of `properties` when there is one.
void insertRun(pugi::xml_node paragraph, pugi::xml_node before, pugi::xml_node properties, const QString& shown)
{
    // What XML cannot carry is left out, as a word processor leaves out what it cannot show; a
    // vertical tab stays, it becomes a break below.
    const QString text = XmlText::carriable(shown, u"\v");
    if (text.isEmpty())
        return;
    pugi::xml_node run = before ? paragraph.insert_child_before("w:r", before) : paragraph.append_child("w:r");
    if (properties)
        run.append_copy(properties);
    QString pending;
    const auto flush = [&] {
        if (pending.isEmpty())
            return;
        pugi::xml_node t = run.append_child("w:t");
        t.append_attribute("xml:space") = "preserve";
        t.text().set(pending.toUtf8().constData());
        pending.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\t') {
            flush();
            run.append_child("w:tab");
        } else if (c == u'\r' || c == u'\n' || c == u'\v') {
            flush();
            run.append_child("w:br");
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else {
            pending += c;
        }
    }
    flush();
}

// The text a reader sees in a node: its w:t texts, tabs and breaks, in document order.
void collectText(pugi::xml_node node, QString& text)
{
    if (named(node, "w:t")) {
        text += QString::fromUtf8(node.text().get());
        return;
    }
    if (named(node, "w:tab"))
        text += QLatin1Char('\t');
    else if (named(node, "w:br") || named(node, "w:cr"))
        text += QLatin1Char('\n');
    for (pugi::xml_node child : node.children())
        collectText(child, text);
}

// The formatting of the first run in or at a node.
pugi::xml_node runProperties(pugi::xml_node node)
{
    if (named(node, "w:r"))
        return node.child("w:rPr");
    return node.find_node([](pugi::xml_node n) { return named(n, "w:rPr") && named(n.parent(), "w:r"); });
}

// Empties a cell down to its first paragraph and that paragraph's own properties; returns it.
pugi::xml_node emptyCell(pugi::xml_node cell)
{
    pugi::xml_node paragraph = cell.child("w:p");
    if (!paragraph)
        paragraph = cell.append_child("w:p");
    for (pugi::xml_node child = cell.first_child(); child;) {
        const pugi::xml_node next = child.next_sibling();
        if (child != paragraph && !named(child, "w:tcPr"))
            cell.remove_child(child);
        child = next;
    }
    for (pugi::xml_node child = paragraph.first_child(); child;) {
        const pugi::xml_node next = child.next_sibling();
        if (!named(child, "w:pPr"))
            paragraph.remove_child(child);
        child = next;
    }
    return paragraph;
}

bool isBookmarkMarker(pugi::xml_node node)
{
    return named(node, "w:bookmarkStart") || named(node, "w:bookmarkEnd");
}

// Word counts the body's tables, and those in block containers such as content controls, but not
// tables inside other tables or inside paragraphs (text boxes).
void collectTables(pugi::xml_node node, std::vector<pugi::xml_node>& tables)
{
    for (pugi::xml_node child : node.children()) {
        if (named(child, "w:tbl"))
            tables.push_back(child);
        else if (!named(child, "w:p") && child.type() == pugi::node_element)
            collectTables(child, tables);
    }
}

pugi::xml_node nthChild(pugi::xml_node parent, const char* name, int number)
{
    if (number < 1)
        return {};
    for (pugi::xml_node child : parent.children(name)) {
        if (--number == 0)
            return child;
    }
    return {};
}

long long twipsOf(pugi::xml_node widthNode)
{
    const char* type = widthNode.attribute("w:type").value();
    if (*type && std::strcmp(type, "dxa") != 0)
        return -1;
    return widthNode.attribute("w:w").as_llong(-1);
}

int gridSpanOf(pugi::xml_node cell)
{
    return std::max(1, cell.child("w:tcPr").child("w:gridSpan").attribute("w:val").as_int(1));
}

int gridStartOf(pugi::xml_node cell)
{
    int start = cell.parent().child("w:trPr").child("w:gridBefore").attribute("w:val").as_int(0);
    for (pugi::xml_node before = cell.previous_sibling("w:tc"); before; before = before.previous_sibling("w:tc"))
        start += gridSpanOf(before);
    return start;
}

pugi::xml_node cellAtGrid(pugi::xml_node row, int gridStart)
{
    for (pugi::xml_node cell : row.children("w:tc")) {
        if (gridStartOf(cell) == gridStart)
            return cell;
    }
    return {};
}

long long cellMargin(pugi::xml_node cell, const char* side, const char* logicalSide)
{
    const pugi::xml_node table = cell.parent().parent();
    for (pugi::xml_node margins :
         {cell.child("w:tcPr").child("w:tcMar"), table.child("w:tblPr").child("w:tblCellMar")}) {
        for (const char* name : {side, logicalSide}) {
            const long long twips = twipsOf(margins.child(name));
            if (margins.child(name) && twips >= 0)
                return twips;
        }
    }
    return kDefaultCellMarginTwips;
}

struct Box {
    long long width = 0;                 // twips
    std::optional<long long> height;     // twips, when the rows declare their heights
};

// The space inside a cell: its width less its margins, and the declared heights of the rows it
// spans when every one of them declares one.
Box cellBox(pugi::xml_node cell)
{
    const pugi::xml_node row = cell.parent();
    const pugi::xml_node table = row.parent();
    const int gridStart = gridStartOf(cell);
    const int span = gridSpanOf(cell);

    long long width = twipsOf(cell.child("w:tcPr").child("w:tcW"));
    if (width <= 0) {
        width = 0;
        const pugi::xml_node grid = table.child("w:tblGrid");
        for (int column = gridStart; column < gridStart + span; ++column)
            width += std::max(0LL, nthChild(grid, "w:gridCol", column + 1).attribute("w:w").as_llong(0));
    }
    Box box;
    box.width = std::max(1LL, width - cellMargin(cell, "w:left", "w:start") - cellMargin(cell, "w:right", "w:end"));

    long long height = 0;
    pugi::xml_node spanned = row;
    const bool merged = cell.child("w:tcPr").child("w:vMerge");
    do {
        const pugi::xml_node rowHeight = spanned.child("w:trPr").child("w:trHeight");
        if (!rowHeight || rowHeight.attribute("w:val").as_llong(0) <= 0)
            return box;
        height += rowHeight.attribute("w:val").as_llong(0);
        spanned = spanned.next_sibling("w:tr");
        if (!merged || !spanned)
            break;
        const pugi::xml_node below = cellAtGrid(spanned, gridStart).child("w:tcPr").child("w:vMerge");
        const char* value = below.attribute("w:val").value();
        if (!below || (*value && std::strcmp(value, "continue") != 0))
            break;
    } while (true);
    box.height = height;
    return box;
}

void appendInlinePicture(pugi::xml_node paragraph, const std::string& relationshipId, unsigned pictureId,
                         const std::string& name, long long cx, long long cy)
{
    pugi::xml_node inlined = paragraph.append_child("w:r").append_child("w:drawing").append_child("wp:inline");
    for (const char* side : {"distT", "distB", "distL", "distR"})
        inlined.append_attribute(side) = "0";
    pugi::xml_node extent = inlined.append_child("wp:extent");
    extent.append_attribute("cx") = cx;
    extent.append_attribute("cy") = cy;
    pugi::xml_node properties = inlined.append_child("wp:docPr");
    properties.append_attribute("id") = pictureId;
    properties.append_attribute("name") = ("Picture " + std::to_string(pictureId)).c_str();
    inlined.append_child("wp:cNvGraphicFramePr").append_child("a:graphicFrameLocks").append_attribute(
        "noChangeAspect") = "1";

    pugi::xml_node data = inlined.append_child("a:graphic").append_child("a:graphicData");
    data.append_attribute("uri") = kPictureUri;
    pugi::xml_node picture = data.append_child("pic:pic");
    pugi::xml_node names = picture.append_child("pic:nvPicPr");
    pugi::xml_node ownName = names.append_child("pic:cNvPr");
    ownName.append_attribute("id") = "0";
    ownName.append_attribute("name") = name.c_str();
    names.append_child("pic:cNvPicPr");
    pugi::xml_node fill = picture.append_child("pic:blipFill");
    fill.append_child("a:blip").append_attribute("r:embed") = relationshipId.c_str();
    fill.append_child("a:stretch").append_child("a:fillRect");
    pugi::xml_node shape = picture.append_child("pic:spPr");
    pugi::xml_node transform = shape.append_child("a:xfrm");
    pugi::xml_node offset = transform.append_child("a:off");
    offset.append_attribute("x") = "0";
    offset.append_attribute("y") = "0";
    pugi::xml_node size = transform.append_child("a:ext");
    size.append_attribute("cx") = cx;
    size.append_attribute("cy") = cy;
    pugi::xml_node geometry = shape.append_child("a:prstGeom");
    geometry.append_attribute("prst") = "rect";
    geometry.append_child("a:avLst");
}

}  // namespace

WordDocument::WordDocument(WordApplication* application) : application_(application) {}

WordDocument::~WordDocument() = default;

bool WordDocument::fail(const QString& reason)
{
    lastError_ = reason;
    return false;
}

bool WordDocument::requireOpen()
{
    return isOpen() || fail(QStringLiteral("The document is closed."));
}

const WordDocument::Part* WordDocument::findPart(const std::string& name) const
{
    const auto found = std::find_if(parts_.begin(), parts_.end(), [&](const Part& part) { return part.name == name; });
    return found == parts_.end() ? nullptr : &*found;
}

bool WordDocument::parsePart(const std::string& name, pugi::xml_document& into)
{
    const Part* part = findPart(name);
    if (!part)
        return fail(QStringLiteral("The package has no part %1.").arg(QString::fromStdString(name)));
    const pugi::xml_parse_result parsed = into.load_buffer(part->bytes.data(), part->bytes.size(), kParseOptions);
    if (!parsed)
        return fail(QStringLiteral("The part %1 is not well-formed XML: %2")
                        .arg(QString::fromStdString(name), QString::fromUtf8(parsed.description())));
    if (nestedDeeperThan(into, kMaxNestingDepth))
        return fail(QStringLiteral("The part %1 nests its elements more than %2 levels deep.")
                        .arg(QString::fromStdString(name))
                        .arg(kMaxNestingDepth));
    return true;
}

bool WordDocument::load(const QString& packagePath)
{
    int openError = 0;
    zip_t* archive = zip_open(QFile::encodeName(packagePath).constData(), ZIP_RDONLY, &openError);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        return fail(QStringLiteral("%1 cannot be opened as a document: %2").arg(packagePath, reason));
    }
    QString problem;
    zip_uint64_t unpacked = 0;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_uint64_t index = 0; problem.isEmpty() && index < static_cast<zip_uint64_t>(count); ++index) {
        zip_stat_t stat;
        if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            problem = QStringLiteral("%1 is a damaged package.").arg(packagePath);
            break;
        }
        Part part{stat.name, {}};
        const EntryRead read = readEntry(archive, index, kMaxUnpackedBytes - unpacked, part.bytes);
        if (read == EntryRead::TooLarge)
            problem = QStringLiteral("%1 unpacks to more than %2 MB.").arg(packagePath).arg(kMaxUnpackedBytes >> 20);
        else if (read == EntryRead::Damaged || ((stat.valid & ZIP_STAT_SIZE) && stat.size != part.bytes.size()))
            problem = QStringLiteral("%1 is a damaged package.").arg(packagePath);
        unpacked += part.bytes.size();
        if (!part.name.empty() && part.name.back() != '/')
            parts_.push_back(std::move(part));
    }
    zip_discard(archive);
    if (!problem.isEmpty())
        return fail(problem);

    pugi::xml_document packageRelationships;
    if (!parsePart(kContentTypesName, contentTypes_) || !parsePart("_rels/.rels", packageRelationships))
        return false;
    const pugi::xml_node main = packageRelationships.child("Relationships").find_child([](pugi::xml_node relation) {
        return std::strcmp(relation.attribute("Type").value(), kOfficeDocumentType) == 0;
    });
    mainPartName_ = main.attribute("Target").value();
    if (!mainPartName_.empty() && mainPartName_.front() == '/')
        mainPartName_.erase(0, 1);
    if (mainPartName_.empty())
        return fail(QStringLiteral("%1 names no main document.").arg(packagePath));
    if (!parsePart(mainPartName_, main_))
        return false;
    const pugi::xml_node root = main_.document_element();
    if (!named(root, "w:document") || std::strcmp(root.attribute("xmlns:w").value(), kMainNamespace) != 0
        || !root.child("w:body"))
        return fail(QStringLiteral("%1 is not a word-processing document.").arg(packagePath));

    relationshipsPartName_ = folderOf(mainPartName_) + "_rels/"
                           + mainPartName_.substr(folderOf(mainPartName_).size()) + ".rels";
    if (findPart(relationshipsPartName_))
        return parsePart(relationshipsPartName_, relationships_);
    relationships_.append_child("Relationships").append_attribute("xmlns") = kRelationshipsNamespace;
    parts_.push_back({relationshipsPartName_, {}});
    return true;
}

std::optional<WordDocument::BookmarkRange> WordDocument::findBookmark(const QString& name) const
{
    const pugi::xml_node start = main_.find_node([&](pugi::xml_node node) {
        return named(node, "w:bookmarkStart")
            && QString::fromUtf8(node.attribute("w:name").value()).compare(name, Qt::CaseInsensitive) == 0;
    });
    if (!start)
        return std::nullopt;
    const char* id = start.attribute("w:id").value();
    for (pugi::xml_node node = start.next_sibling(); node; node = node.next_sibling()) {
        if (named(node, "w:bookmarkEnd") && std::strcmp(node.attribute("w:id").value(), id) == 0)
            return BookmarkRange{start, node};
    }
    return BookmarkRange{start, {}};
}

bool WordDocument::setBookmarkText(const QString& name, const QString& text)
{
    if (!requireOpen())
        return false;
    const auto range = findBookmark(name);
    if (!range)
        return fail(QStringLiteral("The document has no bookmark named \"%1\".").arg(name));
    if (!range->end)
        return fail(QStringLiteral("The bookmark \"%1\" does not end where it starts.").arg(name));

    std::vector<pugi::xml_node> content;
    pugi::xml_document keptProperties;  // the replaced content's formatting outlives the content
    pugi::xml_node properties;
    bool blocks = false;
    for (pugi::xml_node node = range->start.next_sibling(); node != range->end; node = node.next_sibling()) {
        if (isBookmarkMarker(node))
            continue;
        content.push_back(node);
        blocks = blocks || named(node, "w:p") || named(node, "w:tbl");
        if (!properties)
            properties = keptProperties.append_copy(runProperties(node));
    }
    pugi::xml_node parent = range->start.parent();
    blocks = blocks || named(parent, "w:body") || named(parent, "w:tc");
    if (!blocks) {
        for (pugi::xml_node node : content)
            parent.remove_child(node);
        insertRun(parent, range->end, properties, text);
        return true;
    }
    // The bookmark encloses whole paragraphs: they become one, the first, holding the text.
    const auto first = std::find_if(content.begin(), content.end(), [](pugi::xml_node n) { return named(n, "w:p"); });
    pugi::xml_node paragraph = first != content.end() ? *first : parent.insert_child_before("w:p", range->end);
    for (pugi::xml_node node : content) {
        if (node != paragraph)
            parent.remove_child(node);
    }
    for (pugi::xml_node child = paragraph.first_child(); child;) {
        const pugi::xml_node next = child.next_sibling();
        if (!named(child, "w:pPr") && !isBookmarkMarker(child))
            paragraph.remove_child(child);
        child = next;
    }
    insertRun(paragraph, {}, properties, text);
    return true;
}

pugi::xml_node WordDocument::findTable(int table) const
{
    std::vector<pugi::xml_node> tables;
    collectTables(main_.document_element().child("w:body"), tables);
    if (table < 1 || table > static_cast<int>(tables.size()))
        return {};
    return tables[static_cast<size_t>(table - 1)];
}

pugi::xml_node WordDocument::findCell(int table, int row, int column) const
{
    return nthChild(nthChild(findTable(table), "w:tr", row), "w:tc", column);
}

pugi::xml_node WordDocument::cellOrFail(int table, int row, int column)
{
    if (!requireOpen())
        return {};
    const pugi::xml_node cell = findCell(table, row, column);
    if (!cell)
        fail(QStringLiteral("The document has no cell (%1, %2) in table %3.").arg(row).arg(column).arg(table));
    return cell;
}

bool WordDocument::setCellText(int table, int row, int column, const QString& text)
{
    pugi::xml_node cell = cellOrFail(table, row, column);
    if (!cell)
        return false;
    pugi::xml_document keptProperties;
    const pugi::xml_node properties = keptProperties.append_copy(runProperties(cell.child("w:p")));
    insertRun(emptyCell(cell), {}, properties, text);
    return true;
}

bool WordDocument::widenTable(int table, int columns)
{
    if (!requireOpen())
        return false;
    const pugi::xml_node found = findTable(table);
    if (!found)
        return fail(QStringLiteral("The document has no table %1.").arg(table));
    pugi::xml_node grid = found.child("w:tblGrid");
    std::vector<long long> widths;
    for (pugi::xml_node column : grid.children("w:gridCol"))
        widths.push_back(std::max(0LL, column.attribute("w:w").as_llong(0)));
    if (widths.empty())
        return fail(QStringLiteral("Table %1 has no column grid.").arg(table));
    const int added = columns - static_cast<int>(widths.size());
    if (added <= 0)
        return true;

    // New columns are as wide as the last one; then all narrow alike to the table's former width.
    long long before = 0;
    for (long long width : widths)
        before += width;
    const long long lastWidth = widths.back();
    widths.insert(widths.end(), static_cast<size_t>(added), lastWidth);
    long long after = 0;
    for (long long width : widths)
        after += width;
    // Each column ends where its right edge falls once scaled, so rounding spreads evenly.
    long long unscaledEdge = 0;
    long long placedEdge = 0;
    for (long long& width : widths) {
        unscaledEdge += width;
        const long long edge = after > 0 ? unscaledEdge * before / after : 0;
        width = edge - placedEdge;
        placedEdge = edge;
    }
    for (int i = 0; i < added; ++i)
        grid.append_child("w:gridCol");
    size_t index = 0;
    for (pugi::xml_node column : grid.children("w:gridCol")) {
        if (!column.attribute("w:w"))
            column.append_attribute("w:w");
        column.attribute("w:w") = widths[index++];
    }

    for (pugi::xml_node row : found.children("w:tr")) {
        pugi::xml_node last;
        for (pugi::xml_node cell : row.children("w:tc"))
            last = cell;
        pugi::xml_attribute gridAfter = row.child("w:trPr").child("w:gridAfter").attribute("w:val");
        if (gridAfter.as_int(0) > 0) {
            gridAfter.set_value(gridAfter.as_int() + added);  // the row ends short of the grid: it still does
        } else if (last && gridSpanOf(last) > 1) {
            // A cell across several columns, a heading, goes across the new ones too.
            last.child("w:tcPr").child("w:gridSpan").attribute("w:val").set_value(gridSpanOf(last) + added);
        } else if (last) {
            for (int i = 0; i < added; ++i) {
                last = row.insert_copy_after(last, last);
                emptyCell(last);
            }
        }
        for (pugi::xml_node cell : row.children("w:tc")) {
            pugi::xml_node width = cell.child("w:tcPr").child("w:tcW");
            if (!width || twipsOf(width) < 0)
                continue;
            long long spanned = 0;
            const int start = gridStartOf(cell);
            for (int column = start; column < start + gridSpanOf(cell) && column < static_cast<int>(widths.size()); ++column)
                spanned += widths[static_cast<size_t>(column)];
            width.attribute("w:w").set_value(spanned);
        }
    }
    return true;
}

bool WordDocument::addPictureToCell(int table, int row, int column, const QString& pictureFile)
{
    pugi::xml_node cell = cellOrFail(table, row, column);
    if (!cell)
        return false;
    QFile file(pictureFile);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("The picture %1 cannot be read: %2").arg(pictureFile, file.errorString()));
    const QByteArray bytes = file.readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format().toLower();
    const QSize pixels = reader.size();
    const auto type = std::find_if(std::begin(kPictureTypes), std::end(kPictureTypes),
                                   [&](const PictureType& t) { return format == t.readerFormat; });
    if (type == std::end(kPictureTypes) || !pixels.isValid() || pixels.isEmpty())
        return fail(QStringLiteral("%1 is no BMP, JPEG, GIF or PNG picture.").arg(pictureFile));

    pugi::xml_node root = main_.document_element();
    for (const auto& [attribute, uri] : kPictureNamespaces) {
        if (!root.attribute(attribute))
            root.append_attribute(attribute) = uri;
        else if (std::strcmp(root.attribute(attribute).value(), uri) != 0)
            return fail(QStringLiteral("The document uses the prefix %1 for another namespace.")
                            .arg(QString::fromLatin1(attribute)));
    }

    // Fit the picture into the cell, keeping its proportions.
    const Box box = cellBox(cell);
    const double naturalWidth = static_cast<double>(pixels.width()) * kEmuPerPixel;
    const double naturalHeight = static_cast<double>(pixels.height()) * kEmuPerPixel;
    double scale = static_cast<double>(box.width * kEmuPerTwip) / naturalWidth;
    if (box.height)
        scale = std::min(scale, static_cast<double>(*box.height * kEmuPerTwip) / naturalHeight);
    const auto cx = std::max(1LL, static_cast<long long>(naturalWidth * scale));
    const auto cy = std::max(1LL, static_cast<long long>(naturalHeight * scale));

    std::set<std::string> relationshipIds;
    pugi::xml_node relations = relationships_.child("Relationships");
    for (pugi::xml_node relation : relations.children("Relationship"))
        relationshipIds.insert(relation.attribute("Id").value());
    unsigned number = 1;
    std::string mediaTarget;
    do {
        mediaTarget = "media/image" + std::to_string(number) + "." + type->extension;
        ++number;
    } while (findPart(folderOf(mainPartName_) + mediaTarget));
    std::string relationshipId;
    for (unsigned n = 1; relationshipId.empty() || relationshipIds.count(relationshipId); ++n)
        relationshipId = "rId" + std::to_string(n);

    unsigned pictureId = 0;
    for (pugi::xpath_node used : main_.select_nodes("//wp:docPr"))
        pictureId = std::max(pictureId, used.node().attribute("id").as_uint());
    ++pictureId;

    pugi::xml_node relation = relations.append_child("Relationship");
    relation.append_attribute("Id") = relationshipId.c_str();
    relation.append_attribute("Type") = kImageType;
    relation.append_attribute("Target") = mediaTarget.c_str();
    pugi::xml_node types = contentTypes_.child("Types");
    const bool typeKnown = types.find_child([&](pugi::xml_node entry) {
        return named(entry, "Default")
            && QString::fromUtf8(entry.attribute("Extension").value())
                       .compare(QLatin1String(type->extension), Qt::CaseInsensitive)
                   == 0;
    });
    if (!typeKnown) {
        pugi::xml_node entry = types.prepend_child("Default");
        entry.append_attribute("Extension") = type->extension;
        entry.append_attribute("ContentType") = type->contentType;
    }
    parts_.push_back({folderOf(mainPartName_) + mediaTarget, bytes.toStdString()});

    pugi::xml_node paragraph = cell.child("w:p");
    if (!paragraph)
        paragraph = cell.append_child("w:p");
    appendInlinePicture(paragraph, relationshipId, pictureId, mediaTarget.substr(mediaTarget.rfind('/') + 1), cx, cy);
    return true;
}

std::string WordDocument::packageBytes()
{
    for (Part& part : parts_) {
        if (part.name == mainPartName_)
            part.bytes = xmlText(main_);
        else if (part.name == relationshipsPartName_)
            part.bytes = xmlText(relationships_);
        else if (part.name == kContentTypesName)
            part.bytes = xmlText(contentTypes_);
    }

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = target ? zip_open_from_source(target, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive) {
        if (target)
            zip_source_free(target);
        zip_error_fini(&error);
        return {};
    }
    zip_source_keep(target);
    // The content types come first, as readers that stream a package expect.
    std::vector<const Part*> order;
    for (const Part& part : parts_)
        order.push_back(&part);
    std::stable_partition(order.begin(), order.end(), [](const Part* p) { return p->name == kContentTypesName; });
    bool added = true;
    for (const Part* part : order) {
        zip_source_t* source = zip_source_buffer(archive, part->bytes.data(), part->bytes.size(), 0);
        const zip_int64_t index = source ? zip_file_add(archive, part->name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source)
                zip_source_free(source);
            added = false;
            break;
        }
        // Each compressed entry costs a compressor of its own, which outweighs what small parts save.
        const bool compress = part->bytes.size() >= kSmallestCompressedPart;
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 compress ? kCompressionLevel : 0);
    }
    std::string bytes;
    if (added && zip_close(archive) == 0) {
        if (zip_source_open(target) == 0) {
            zip_source_seek(target, 0, SEEK_END);
            const zip_int64_t size = zip_source_tell(target);
            zip_source_seek(target, 0, SEEK_SET);
            bytes.resize(static_cast<size_t>(std::max<zip_int64_t>(size, 0)));
            if (zip_source_read(target, bytes.data(), bytes.size()) != size)
                bytes.clear();
            zip_source_close(target);
        }
    } else {
        zip_discard(archive);
    }
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

bool WordDocument::saveAs(const QString& path)
{
    if (!requireOpen())
        return false;
    const std::string bytes = packageBytes();
    if (bytes.empty())
        return fail(QStringLiteral("The document could not be packed."));
    // The program's documents are made again from what it keeps elsewhere (a sheet from its game), so
    // a save need not wait for the disk to outlive a power cut.
    if (const auto failure = AtomicFile::write(path, QByteArray::fromStdString(bytes), AtomicFile::Sync::ToSystem))
        return fail(QStringLiteral("%1 cannot be written: %2").arg(path, *failure));
    return true;
}

bool WordDocument::printOut()
{
    if (!requireOpen())
        return false;
    const std::string bytes = packageBytes();
    if (bytes.empty())
        return fail(QStringLiteral("The document could not be packed."));
    QString reason;
    return application_->queuePrint(bytes, reason) || fail(reason);
}

void WordDocument::close()
{
    if (!application_)
        return;
    WordApplication* application = application_;
    detach();
    application->forget(this);
}

std::optional<QString> WordDocument::bookmarkText(const QString& name) const
{
    const auto range = findBookmark(name);
    if (!range || !range->end)
        return std::nullopt;
    QString text;
    for (pugi::xml_node node = range->start.next_sibling(); node != range->end; node = node.next_sibling())
        collectText(node, text);
    return text;
}

std::optional<QString> WordDocument::cellText(int table, int row, int column) const
{
    const pugi::xml_node cell = findCell(table, row, column);
    if (!cell)
        return std::nullopt;
    QString text;
    bool firstParagraph = true;
    for (pugi::xml_node paragraph : cell.children("w:p")) {
        if (!firstParagraph)
            text += QLatin1Char('\n');
        collectText(paragraph, text);
        firstParagraph = false;
    }
    return text;
}

std::string WordDocument::relationshipTarget(const char* id) const
{
    const pugi::xml_node relation = relationships_.child("Relationships").find_child_by_attribute("Relationship", "Id", id);
    std::string target = relation.attribute("Target").value();
    if (!target.empty() && target.front() == '/')
        return target.substr(1);
    return folderOf(mainPartName_) + target;
}

std::optional<std::vector<QByteArray>> WordDocument::cellPictures(int table, int row, int column) const
{
    const pugi::xml_node cell = findCell(table, row, column);
    if (!cell)
        return std::nullopt;
    std::vector<QByteArray> pictures;
    for (pugi::xpath_node blip : cell.select_nodes(".//a:blip")) {
        const Part* part = findPart(relationshipTarget(blip.node().attribute("r:embed").value()));
        pictures.push_back(part ? QByteArray::fromStdString(part->bytes) : QByteArray());
    }
    return pictures;
}
