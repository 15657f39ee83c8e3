// The main window's Print Score Sheets entry.
#include "core/Databases.h"
#include "core/LoadedDialog.h"
#include "scoring/PrintOptions.h"
#include "scoring/ScoreSheets.h"
#include "shell/frmRx.h"

#include <QComboBox>

void frmRx::wireScoreSheets()
{
    // Enabled at start-up once the word processor runs.
    connectMenuItem("mnuPrintScores", &frmRx::mnuPrintScores_Click, false);
}

void frmRx::mnuPrintScores_Click()
{
    PrintOptions& options = loadedDialog<PrintOptions>(this);
    options.exec();
    // The run puts the pointer back to normal however it ends.
    if (options.Action >= 1)
        PrintScoreSheets(options.Action);
}

void frmRx::PrintScoreSheets(std::int16_t Action)
{
    if (!WordApp)
        return;
    const PrintOptions& options = loadedDialog<PrintOptions>(this);
    const ScoreSheetMembers members{MembersRS, [this](std::int32_t contactId) { return LoadMember(contactId); },
                                    [this](bool preferNickname) { return GetPlayerName(preferNickname); }};
    const std::optional<MsgBox::Request> closing = ::PrintScoreSheets(
        Action, {options.Team, options.Player, options.HideRankings, options.Output}, *WordApp, GameDate,
        ActiveMission->currentText(), members);
    if (closing)
        MsgBox::show(closing->text, closing->buttons, closing->icon, closing->title);
}
