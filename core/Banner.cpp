#include "core/Banner.h"

Banner::Banner(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("Picture1"));
    setText(QStringLiteral("Brisquale"));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMinimumHeight(44);
    setStyleSheet(QStringLiteral("QLabel { color: white; font-size: 18pt; font-weight: 600; padding-left: 12px;"
                                 " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #5a0f0f,"
                                 " stop:1 #c0392b); }"));
}
