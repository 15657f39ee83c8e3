#pragma once

#include <QDialog>
#include <QVariant>

// Dialogs that stay loaded between showings live as children of the window that shows them.
// These two calls find such a dialog and unload it (its close box), so that a dialog on its way
// out is never shown again.

template <class Dialog, class Owner>
Dialog& loadedDialog(Owner* owner)
{
    for (Dialog* dialog : owner->template findChildren<Dialog*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!dialog->property("unloaded").toBool())
            return *dialog;
    }
    return *new Dialog(owner);
}

inline void unloadDialog(QDialog& dialog)
{
    dialog.setProperty("unloaded", true);
    dialog.deleteLater();
    dialog.done(QDialog::Rejected);
}
