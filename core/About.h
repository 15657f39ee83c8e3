#pragma once

#include <QDialog>

class QLabel;

// The About box with the program's version.
class About : public QDialog {
    Q_OBJECT

public:
    explicit About(QWidget* parent = nullptr);

    QString versionText() const;

private:
    QLabel* VersionInfo = nullptr;
};
