#include "platform/XmlText.h"

namespace XmlText {

QString carriable(const QString& text, QStringView alsoKept)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            kept += text.mid(i, 2);
            ++i;
            continue;
        }
        const bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
        const bool held = !control && !QChar::isSurrogate(c) && c != 0xFFFE && c != 0xFFFF;
        if (held || alsoKept.contains(QChar(c)))
            kept += QChar(c);
    }
    return kept;
}

}  // namespace XmlText
