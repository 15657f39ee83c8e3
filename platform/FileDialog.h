#pragma once

#include <QFlags>
#include <QString>

#include <functional>

class QWidget;

// The common file dialog: asks the operator for a file to open or to save. Filters are given in
// the "description|pattern|description|pattern" form, several patterns separated by ";".
// Tests install a chooser that answers in the dialog's place.
namespace FileDialog {

enum class Mode { Open, Save };

// The common dialog's flags that callers ask for, by their numbers.
enum class Flag {
    // Qt's dialogs have no read-only check box, so it is hidden whether asked for or not.
    HideReadOnly = 0x4,
    // The working folder is the same after the dialog as before it.
    NoChangeDir = 0x8,
};
using Flags = QFlags<Flag>;

struct Request {
    Request(Mode mode, const QString& filter) : mode(mode), filter(filter) {}
    Request& withTitle(const QString& text) { title = text; return *this; }
    Request& inFolder(const QString& path) { folder = path; return *this; }
    Request& proposing(const QString& name) { fileName = name; return *this; }
    Request& withFlags(Flags chosen) { flags = chosen; return *this; }

    Mode mode;
    QString filter;    // as the caller gave it
    QString title;     // empty: the dialog's own
    QString folder;    // the folder it opens in; empty: the dialog's own choice
    QString fileName;  // proposed file name, may be empty
    Flags flags;
};

// The chosen file's path; empty when the operator cancelled.
QString choose(QWidget* parent, const Request& request);

// "Text|*.txt;*.text|All (*.*)|*.*" becomes "Text (*.txt *.text);;All (*.*)".
QString qtFilter(const QString& filter);

using Chooser = std::function<QString(const Request&)>;
// Replaces the real dialog (nullptr restores it); returns the chooser it replaced.
Chooser setChooser(Chooser chooser);

}  // namespace FileDialog

Q_DECLARE_OPERATORS_FOR_FLAGS(FileDialog::Flags)
