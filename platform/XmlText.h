#pragma once

#include <QString>
#include <QStringView>

// Text that XML 1.0 documents can carry.
namespace XmlText {

// `text` without the characters XML 1.0 cannot hold: control characters other than tab, LF and CR,
// lone surrogates, U+FFFE and U+FFFF. Characters in `alsoKept` stay too (callers that turn them
// into markup of their own).
QString carriable(const QString& text, QStringView alsoKept = {});

}  // namespace XmlText
