#include "platform/BusyPointer.h"

#include <QCursor>
#include <QGuiApplication>

BusyPointer::BusyPointer(Qt::CursorShape shape, bool shownNow)
    : shape_(shape)
{
    if (shownNow)
        show();
}

void BusyPointer::show()
{
    if (shown_ || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QGuiApplication::setOverrideCursor(QCursor(shape_));
    shown_ = true;
}

void BusyPointer::restore()
{
    if (shown_)
        QGuiApplication::restoreOverrideCursor();
    shown_ = false;
}
