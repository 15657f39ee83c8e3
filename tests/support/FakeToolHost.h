#pragma once

#include "core/ToolHost.h"

#include <QWidget>

// A main window as far as a tool launcher sees it: a parent for the tool and a count of what the
// launcher asked for.
class FakeToolHost : public ToolHost {
public:
    QWidget* toolParent() override { return &parent; }
    void closeMainPort() override { ++mainPortClosings; }
    void restoreMainPortSettings() override { ++settingsRestorings; }
    void rescoreLoadedGame() override { ++rescorings; }
    void decodeScoreRecord() override {}

    QWidget parent;
    int mainPortClosings = 0;
    int settingsRestorings = 0;
    int rescorings = 0;
};
