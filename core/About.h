#pragma once

#include <QDialog>

// The About box with the program's version.
class About : public QDialog {
    Q_OBJECT

public:
    explicit About(QWidget* parent = nullptr);
};
