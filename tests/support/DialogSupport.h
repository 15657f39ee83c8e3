#pragma once

#include "core/Globals.h"
#include "platform/Database.h"
#include "platform/Folders.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

// Copies "<name>_default.mdb" of the program folder into the test's data folder as "<name>.mdb",
// sets DataPath to that folder, opens it and the record set over `table`.
inline void openDefaultDatabase(Database& database, RecordSet& records, const QString& name, const QString& table)
{
    DataPath = testDataFolder();
    ASSERT_TRUE(QDir().mkpath(DataPath));
    const QString path = DataPath + "/" + name + ".mdb";
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(Folders::programFolder() + "/" + name + "_default.mdb", path));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(database.open(path)) << database.lastError().toStdString();
    records = database.openRecordSet(table);
    ASSERT_TRUE(records.isValid()) << records.lastError().toStdString();
}

// Runs `act` on the modal dialog of type Dialog once a modal exec() has shown it; fails the test
// when none shows.
template <class Dialog>
void whenModalShows(std::function<void(Dialog&)> act, int attemptsLeft = 50)
{
    QTimer::singleShot(0, [act = std::move(act), attemptsLeft]() mutable {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            act(*dialog);
        } else if (attemptsLeft > 0) {
            whenModalShows<Dialog>(std::move(act), attemptsLeft - 1);
        } else {
            ADD_FAILURE() << "no modal " << Dialog::staticMetaObject.className() << " was shown";
        }
    });
}

// Runs `act` on the popup menu once its exec() has shown it.
inline void whenPopupShows(std::function<void(QMenu&)> act, int attemptsLeft = 50)
{
    QTimer::singleShot(0, [act = std::move(act), attemptsLeft]() mutable {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            act(*menu);
        else if (attemptsLeft > 0)
            whenPopupShows(std::move(act), attemptsLeft - 1);
    });
}

// Whether `window` is whole on an 800 x 600 screen: its frame inside the screen's free area, every
// button it shows inside it and wide enough for its caption, every one-line label wide enough for
// its text. Each fault is a test failure naming the control.
void expectWholeOnScreen(const QWidget& window);
