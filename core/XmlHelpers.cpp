#include "core/XmlHelpers.h"

#include "platform/XmlText.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <string>
#include <string_view>

namespace {

bool holdsText(pugi::xml_node node)
{
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// Calls `visit` for every node below `top` in document order, walked without recursion. `visit`
// may change a node's value, not the tree.
template <typename Visit>
void forEachBelow(pugi::xml_node top, Visit visit)
{
    pugi::xml_node node = top.first_child();
    while (node) {
        visit(node);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != top && !node.next_sibling())
            node = node.parent();
        node = node == top ? pugi::xml_node() : node.next_sibling();
    }
}

bool hasElementChild(pugi::xml_node node)
{
    return std::any_of(node.begin(), node.end(),
                       [](pugi::xml_node child) { return child.type() == pugi::node_element; });
}

// An element's own text, as against the line ends and indents between elements.
bool isOwnText(pugi::xml_node node)
{
    return node.type() == pugi::node_pcdata && !hasElementChild(node.parent());
}

// Whether the writer changes the node's text: it may hold a character XML cannot, or a CR of an
// element's own text. Printable ASCII, tab and LF pass unlooked at.
bool needsWriting(pugi::xml_node node)
{
    if (!holdsText(node))
        return false;
    const bool crPasses = !isOwnText(node);
    const std::string_view text = node.value();
    return !std::all_of(text.begin(), text.end(), [crPasses](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= 0x20 && byte < 0x7F) || byte == '\t' || byte == '\n' || (byte == '\r' && crPasses);
    });
}

// The writer turns control characters into numeric references; the only one left after the
// filter is this stand-in for an element's CR, renamed to the CR's reference afterwards.
constexpr char16_t kCarriageReturnStandIn = u'\x01';
constexpr std::string_view kStandInReference = "&#01;";
constexpr std::string_view kCarriageReturnReference = "&#13;";

}  // namespace

void AddElementNode(int indent, pugi::xml_node parent, const QString& name, const QString& value)
{
    const std::string blanks(static_cast<std::size_t>(qMax(0, indent)), ' ');
    parent.append_child(pugi::node_pcdata).set_value(blanks.c_str());
    pugi::xml_node element = parent.append_child(name.toStdString().c_str());
    // Left out here, before the text becomes UTF-8: a NUL would end it, a lone surrogate turn into "?".
    element.append_child(pugi::node_pcdata).set_value(XmlText::carriable(value).toUtf8().constData());
    parent.append_child(pugi::node_pcdata).set_value("\r\n");
}

QString GetNodeText(pugi::xml_node node, const QString& name, const QString& defaultValue)
{
    const std::string wanted = name.toStdString();
    const pugi::xml_node found = node.find_node([&wanted](pugi::xml_node candidate) {
        return candidate.type() == pugi::node_element && wanted == candidate.name();
    });
    if (!found)
        return defaultValue;
    std::string text;
    forEachBelow(found, [&text](pugi::xml_node below) {
        if (holdsText(below))
            text += below.value();
    });
    return QString::fromStdString(text);
}

bool LoadXmlDocument(pugi::xml_document& document, const QByteArray& bytes)
{
    document.reset();
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    pugi::xml_node parent = document;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            parent = parent.append_child(reader.qualifiedName().toUtf8().constData());
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                parent.append_attribute(attribute.qualifiedName().toUtf8().constData())
                    .set_value(attribute.value().toUtf8().constData());
            }
            break;
        case QXmlStreamReader::EndElement:
            parent = parent.parent();
            break;
        case QXmlStreamReader::DTD:
            // Refused before the content is read: its entities could make a small file expand to
            // gigabytes in memory. The program writes none.
            document.reset();
            return false;
        case QXmlStreamReader::Characters:
            // Outside the root element only blanks and line ends can stand; they are no content.
            if (parent != document) {
                parent.append_child(reader.isCDATA() ? pugi::node_cdata : pugi::node_pcdata)
                    .set_value(reader.text().toUtf8().constData());
            }
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        document.reset();
        return false;
    }
    return true;
}

QByteArray SaveXmlDocument(const pugi::xml_document& document)
{
    bool changes = false;
    forEachBelow(document, [&changes](pugi::xml_node node) { changes = changes || needsWriting(node); });
    // Texts are changed in a copy, and only when some need it.
    pugi::xml_document changed;
    if (changes) {
        changed.reset(document);
        forEachBelow(changed, [](pugi::xml_node node) {
            if (!needsWriting(node))
                return;
            QString text = XmlText::carriable(QString::fromUtf8(node.value()));
            if (isOwnText(node))
                text.replace(u'\r', kCarriageReturnStandIn);
            node.set_value(text.toUtf8().constData());
        });
    }

    struct Writer : pugi::xml_writer {
        std::string text;
        void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
    } writer;
    (changes ? changed : document).save(writer, "", pugi::format_raw | pugi::format_no_declaration,
                                        pugi::encoding_utf8);
    QByteArray bytes = QByteArray::fromStdString(writer.text);
    if (changes)
        bytes.replace(QByteArrayView(kStandInReference), QByteArrayView(kCarriageReturnReference));
    return bytes;
}
