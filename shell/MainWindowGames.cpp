// The main window's game files, commit to member history, administration list and the score
// list's player-slot commands. The logic lives in GameFile and GameCommit; these handlers connect
// it to the window.
#include "shell/frmRx.h"

#include "core/Databases.h"
#include "core/Globals.h"
#include "core/LoadedDialog.h"
#include "missions_members/Members.h"
#include "platform/FileDialog.h"
#include "platform/MsgBox.h"
#include "scoring/AdminData.h"
#include "scoring/BonusPoints.h"
#include "scoring/GameCommit.h"
#include "scoring/GameFile.h"
#include "scoring/PlayerDetails.h"
#include "scoring/PlayerTable.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>

void frmRx::wireGames()
{
    const std::pair<const char*, void (frmRx::*)()> handlers[] = {
        {"mnuLoadScores", &frmRx::mnuLoadScores_Click},
        {"mnuSaveScores", &frmRx::mnuSaveScores_Click},
        {"mnuCommitGame", &frmRx::mnuCommitGame_Click},
        {"mnuAdminData", &frmRx::mnuAdminData_Click},
        {"mnuAssignMember", &frmRx::mnuAssignMember_Click},
        {"mnuUnassignMember", &frmRx::mnuUnassignMember_Click},
        {"mnuShowDetailed", &frmRx::mnuShowDetailed_Click},
        {"mnuBonusPoints", &frmRx::mnuBonusPoints_Click},
    };
    for (const auto& [name, handler] : handlers)
        connectMenuItem(name, handler);
}

// --- game files ---

void frmRx::mnuSaveScores_Click()
{
    QString path = FileDialog::choose(
        this, FileDialog::Request(FileDialog::Mode::Save, GameFile::dialogFilter()).proposing(gameFileName_));
    if (path.isEmpty())
        return;
    gameFileName_ = path;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".xml");
    const QByteArray document = GameFile::write(ActiveMission->currentText(), MissionResults, GameDate, Players);
    if (const auto failure = GameFile::save(path, document)) {
        MsgBox::show(MsgBox::withCause(QStringLiteral("Unable to save Game file."),
                                       QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), *failure)),
                     MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation, QStringLiteral("Game File Error"));
    }
}

void frmRx::mnuLoadScores_Click()
{
    gameFileName_.clear();
    const QString path = FileDialog::choose(this, FileDialog::Request(FileDialog::Mode::Open, GameFile::dialogFilter()));
    if (path.isEmpty())
        return;
    gameFileName_ = path;
    // The whole file is checked before the current game is cleared, so a rejected file leaves the
    // game on screen, the mission choice and the mission results as they were.
    const std::optional<GameFileContent> game = GameFile::load(path);
    if (!game) {
        MsgBox::show(QStringLiteral("Unable to open Game file."), MsgBox::Buttons::Ok, MsgBox::Icon::Exclamation,
                     QStringLiteral("Game File Error"));
        return;
    }
    ClearScores();

    int entry = ActiveMission->findText(game->MissionName);
    if (entry < 0)
        entry = ActiveMission->count() - 1;
    {
        const QSignalBlocker quiet(ActiveMission);
        ActiveMission->setCurrentIndex(entry);
    }
    ActiveMission_Click();

    GameDate = game->GameDate;
    for (std::size_t set = 0; set < game->Teams.size(); ++set)
        MissionResults[set + 1] = game->Teams[set];
    Players = *game->Players;
    ScoresLoaded = true;
    CalculateScores();
}

// --- member history and administration ---

void frmRx::mnuCommitGame_Click()
{
    const CommitOutcome outcome = CommitGame(
        Players, MembersRS, [this](std::int32_t contactId) { return LoadMember(contactId); },
        QDateTime::currentDateTime());
    if (outcome.result == CommitResult::DatabaseError) {
        unsetCursor();
        MsgBox::show(MsgBox::withCause(QStringLiteral("Error occured while saving data to Database"), outcome.cause),
                     MsgBox::Buttons::OkCancel, MsgBox::Icon::Exclamation, QStringLiteral("Database Error"));
        return;
    }
    MsgBox::show(outcome.result == CommitResult::SomeAlreadyCommitted
                     ? QStringLiteral("Some Scores have already been committed to the Database. Uncommited scores "
                                      "are now committed.")
                     : QStringLiteral("Scores have been committed to the Database"),
                 MsgBox::Buttons::Ok, MsgBox::Icon::Information, QStringLiteral("Update Success"));
}

void frmRx::mnuAdminData_Click()
{
    AdminData window(this);
    window.exec();
}

// --- the score list's popup commands, on the slot of the right-clicked row ---

void frmRx::mnuAssignMember_Click()
{
    Members& editor = Members::loadFor(this);
    editor.StartIndex = 0;
    editor.exec();
    bool chosen = false;
    const std::int32_t member = editor.MemberIndex.toInt(&chosen);
    if (chosen)
        Players[static_cast<std::size_t>(SelectedPlayer)].MemberIndex = member;
    unloadDialog(editor);
}

void frmRx::mnuUnassignMember_Click()
{
    Players[static_cast<std::size_t>(SelectedPlayer)].MemberIndex = 0;
}

void frmRx::mnuShowDetailed_Click()
{
    auto& details = loadedDialog<PlayerDetails>(
        this, MembersRS, [this](std::int32_t contactId) { return LoadMember(contactId); });
    details.Index = SelectedPlayer;
    details.exec();
}

void frmRx::mnuBonusPoints_Click()
{
    PlayerRecord& player = Players[static_cast<std::size_t>(SelectedPlayer)];
    BonusPoints window(this);
    window.Value = player.BonusPoints;
    window.exec();
    player.BonusPoints = window.Value;
}
