#include "shell/frmRx.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brisquale"));
    frmRx window;
    if (!window.Form_Load())
        return 1;
    window.show();
    return QApplication::exec();
}
