#include "core/EscapeKey.h"

#include <QDialog>
#include <QKeyEvent>

namespace {

class EscapeKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void ignoreEscapeKey(QDialog& dialog)
{
    dialog.installEventFilter(new EscapeKeyFilter(&dialog));
}
