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
void whenModalShows(std::function<void(Dialog&)> act, std::source_location where = std::source_location::current())
{
    whenReady([] { return qobject_cast<Dialog*>(QApplication::activeModalWidget()) != nullptr; },
              [act = std::move(act)] { act(*qobject_cast<Dialog*>(QApplication::activeModalWidget())); },
              kDeadlineMs, where);
}

// Runs `act` on the popup menu once its exec() has shown it; fails the test when none shows.
inline void whenPopupShows(std::function<void(QMenu&)> act,
                           std::source_location where = std::source_location::current())
{
    whenReady([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
              [act = std::move(act)] { act(*qobject_cast<QMenu*>(QApplication::activePopupWidget())); },
              kDeadlineMs, where);
}

// Whether `window` is whole on an 800 x 600 screen: its frame inside the screen's free area, every
// button it shows inside it and wide enough for its caption, every one-line label wide enough for
// its text. Each fault is a test failure naming the control.
void expectWholeOnScreen(const QWidget& window);
