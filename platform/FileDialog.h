#pragma once

#include <QString>

#include <functional>

class QWidget;

// The common file dialog: asks the operator for a file to open or to save. Filters are given in
// the "description|pattern|description|pattern" form, several patterns separated by ";".
// Tests install a chooser that answers in the dialog's place.
namespace FileDialog {

enum class Mode { Open, Save };

struct Request {
    Mode mode = Mode::Open;
    QString filter;    // as the caller gave it
    QString fileName;  // proposed file name, may be empty
};

// The chosen file's path; empty when the operator cancelled.
QString choose(QWidget* parent, Mode mode, const QString& filter, const QString& fileName = {});

// "Text|*.txt;*.text|All (*.*)|*.*" becomes "Text (*.txt *.text);;All (*.*)".
QString qtFilter(const QString& filter);

using Chooser = std::function<QString(const Request&)>;
// Replaces the real dialog (nullptr restores it); returns the chooser it replaced.
Chooser setChooser(Chooser chooser);

}  // namespace FileDialog
