#pragma once

#include <QString>

#include <pugixml.hpp>

// Leaf elements of the program's XML documents.

// Appends to `parent`: `indent` blanks, the element `name` holding `value`, and a CR LF, so the leaf
// stands on a line of its own.
void AddElementNode(int indent, pugi::xml_node parent, const QString& name, const QString& value);

// The text of the first element called `name` at any depth below `node`, or `defaultValue` when
// there is none. An element with empty text gives the empty text.
QString GetNodeText(pugi::xml_node node, const QString& name, const QString& defaultValue);
