#pragma once

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

// Leaf elements of the program's XML documents, and reading and writing those documents.

// Appends to `parent`: `indent` blanks, the element `name` holding `value`, and a CR LF, so the leaf
// stands on a line of its own.
void AddElementNode(int indent, pugi::xml_node parent, const QString& name, const QString& value);

// The text content of the first element called `name` at any depth below `node` (all its text,
// also where comments or CDATA sections split it), or `defaultValue` when there is none. An element
// with empty text gives the empty text.
QString GetNodeText(pugi::xml_node node, const QString& name, const QString& defaultValue);

// Fills `document` from `bytes`; false when they are not a well-formed XML 1.0 document (bad
// encoding, undefined entity, repeated attribute, a character XML cannot hold, a stray "&" or "<",
// content beside the root element ...) or when they hold a document type declaration. Comments and
// processing instructions are not kept.
bool LoadXmlDocument(pugi::xml_document& document, const QByteArray& bytes);

// The document as UTF-8 without declaration. Characters XML 1.0 cannot hold are left out, and a CR
// in an element's own text is written as a character reference, so that it reads back as a CR
// instead of a line end; the text between elements (the CR LF after each leaf) is written as it is.
QByteArray SaveXmlDocument(const pugi::xml_document& document);
