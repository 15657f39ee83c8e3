#include "core/XmlHelpers.h"

#include <string>

void AddElementNode(int indent, pugi::xml_node parent, const QString& name, const QString& value)
{
    const std::string blanks(static_cast<std::size_t>(qMax(0, indent)), ' ');
    parent.append_child(pugi::node_pcdata).set_value(blanks.c_str());
    pugi::xml_node element = parent.append_child(name.toStdString().c_str());
    element.append_child(pugi::node_pcdata).set_value(value.toStdString().c_str());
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
    return QString::fromStdString(found.text().get());
}
