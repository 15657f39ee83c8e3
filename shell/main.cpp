#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/QuitSignals.h"
#include "shell/frmRx.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brisquale"));
    // Asked to stop while it starts, the program stops as soon as start-up is done.
    QuitSignals quitSignals;

    // What the saves of ended runs left unfinished is finished or removed before anything is written;
    // what a copy still running is writing stays its own.
    const QString localAppData = Folders::localAppDataFolder();
    if (!localAppData.isEmpty()) {
        AtomicFile::keepLeftoverListIn(Folders::dataFolderUnder(localAppData));
        AtomicFile::finishLeftovers();
    }

    frmRx window;
    if (!window.Form_Load())
        return 1;
    quitSignals.whenCaught([&window] {
        window.close();
        // Ends the event loops of dialogs and message boxes that are still open too.
        QApplication::quit();
    });
    window.show();
    return QApplication::exec();
}
