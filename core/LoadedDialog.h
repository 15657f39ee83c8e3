#pragma once

#include <QDialog>
#include <QVariant>

#include <utility>

// Dialogs that stay loaded between showings live as children of the window that shows them.
// These two calls find such a dialog and unload it (its close box), so that a dialog on its way
// out is never shown again.

// A dialog that is not loaded yet is made with `arguments` followed by its owner.
template <class Dialog, class Owner, class... Arguments>
Dialog& loadedDialog(Owner* owner, Arguments&&... arguments)
{
    for (Dialog* dialog : owner->template findChildren<Dialog*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!dialog->property("unloaded").toBool())
            return *dialog;
    }
    return *new Dialog(std::forward<Arguments>(arguments)..., owner);
}

inline void unloadDialog(QDialog& dialog)
{
    dialog.setProperty("unloaded", true);
    dialog.deleteLater();
    dialog.done(QDialog::Rejected);
}
