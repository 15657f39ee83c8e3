#pragma once

#include "core/Globals.h"
#include "core/IniReader.h"
#include "platform/MsgBox.h"
#include "tests/support/DiskSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

// Makes the data folder the small disk's and puts a settings file holding `content` there.
inline bool settingsFileOn(const SmallDisk& disk, const QByteArray& content)
{
    DataPath = disk.path();
    return disk.isValid() && writeWholeFile(settingsFilePath(), content);
}

// Whether the boxes shown are the one message that the settings could not be stored, for `cause`.
inline testing::AssertionResult oneUnstoredSettingsMessage(const std::vector<MsgBox::Request>& shown,
                                                           const QString& cause)
{
    if (shown.size() != 1)
        return testing::AssertionFailure() << shown.size() << " message boxes";
    const QString expected = "The settings could not be stored in " + settingsFilePath() + ": ";
    const MsgBox::Request& box = shown.front();
    if (box.text != expected + cause || box.icon != MsgBox::Icon::Exclamation)
        return testing::AssertionFailure() << box.text.toStdString();
    return testing::AssertionSuccess();
}
