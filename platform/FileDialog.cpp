#include "platform/FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>

#include <utility>

namespace FileDialog {
namespace {

Chooser& chooser()
{
    static Chooser instance;
    return instance;
}

}  // namespace

QString qtFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QString patterns = parts[i + 1].trimmed();
        // A description that already shows its patterns shows them once, in Qt's form.
        const QString shownPatterns = QLatin1Char('(') + patterns + QLatin1Char(')');
        if (description.endsWith(shownPatterns))
            description = description.chopped(shownPatterns.size()).trimmed();
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        entries.append(description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return entries.join(QStringLiteral(";;"));
}

QString choose(QWidget* parent, const Request& request)
{
    if (chooser())
        return chooser()(request);
    const bool save = request.mode == Mode::Save;
    QFileDialog dialog(parent, request.title, request.folder, qtFilter(request.filter));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Callers that save replace the chosen file without asking.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    const QString workingFolder = QDir::currentPath();
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (request.flags.testFlag(Flag::NoChangeDir))
        QDir::setCurrent(workingFolder);
    return chosen ? dialog.selectedFiles().constFirst() : QString();
}

Chooser setChooser(Chooser replacement)
{
    return std::exchange(chooser(), std::move(replacement));
}

}  // namespace FileDialog
