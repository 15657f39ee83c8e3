#pragma once

#include <QLabel>

// The banner picture across the top of most dialogs.
class Banner : public QLabel {
public:
    explicit Banner(QWidget* parent);
};
