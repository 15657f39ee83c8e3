// The main window's member lookups and the launchers of the mission and member windows.
#include "shell/frmRx.h"

#include "core/Databases.h"
#include "core/IniReader.h"
#include "core/NumberText.h"
#include "core/SoldieringWeightsStore.h"
#include "missions_members/Members.h"
#include "missions_members/MissionResultEntry.h"
#include "missions_members/Scenarios.h"
#include "missions_members/SoldieringCalc.h"
#include "platform/MsgBox.h"


void frmRx::wireMissionsAndMembers()
{
    // Set Mission Results follows the mission choice, which enables it while a mission is active.
    connectMenuItem("mnuMissionResults", &frmRx::mnuMissionResults_Click, false);
    connectMenuItem("mnuSetupMissions", &frmRx::mnuSetupMissions_Click);
    connectMenuItem("mnuManageMembers", &frmRx::mnuManageMembers_Click);
    connectMenuItem("mnuSoldieringCalc", &frmRx::mnuSoldieringCalc_Click);
}

bool frmRx::LoadMember(std::int32_t ContactID)
{
    // The key is unique, so the first match is the member; one query instead of a scan of every row.
    if (MembersRS.FindFirst(QStringLiteral("ContactID=") + NumberText::format(ContactID)))
        return true;
    MsgBox::show(QStringLiteral("Could not locate specified Member in database!"), MsgBox::Buttons::Ok,
                 MsgBox::Icon::Exclamation, QStringLiteral("Member Error"));
    return false;
}

QString frmRx::GetPlayerName(bool PreferNickname)
{
    const QString nickname = MembersRS.value(QStringLiteral("NickName")).toString();
    if (PreferNickname && !nickname.isEmpty())
        return nickname;
    return MembersRS.value(QStringLiteral("FirstName")).toString() + QLatin1Char(' ')
           + MembersRS.value(QStringLiteral("LastName")).toString();
}

void frmRx::mnuMissionResults_Click()
{
    MissionResultEntry::showFor(this, *this);
    rescoreLoadedGame();
}

void frmRx::mnuSetupMissions_Click()
{
    {
        Scenarios editor(this);
        editor.exec();
    }
    RefreshMissionList();
}

void frmRx::mnuManageMembers_Click()
{
    Members& editor = Members::loadFor(this);
    editor.StartIndex = 0;
    editor.exec();
}

void frmRx::mnuSoldieringCalc_Click()
{
    SoldieringCalc::showFor(this);
    if (const auto failure = SaveSoldieringWeights())
        reportSettingsNotStored(*failure);
    rescoreLoadedGame();
}
