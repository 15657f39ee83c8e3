#pragma once

#include "platform/MsgBox.h"
#include "scoring/MemberLocator.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class RecordSet;
class WordApplication;

// What a score-sheet run reads from the print options.
struct ScoreSheetOptions {
    std::int16_t Team = 0;
    std::int16_t Player = 0;
    bool HideRankings = false;
    std::int16_t Output = 0;  // 1: save and print each sheet, 2: save only
};

// The member table as the sheets read it: the shared record set and the main window's look-ups,
// which position it (LoadMember) and name the member it stands on (GetPlayerName).
struct ScoreSheetMembers {
    RecordSet& records;
    MemberLocator LoadMember;
    std::function<QString(bool preferNickname)> GetPlayerName;
};

namespace ScoreSheets {

// Actions that select the slots that get a sheet.
constexpr std::int16_t kOnePlayer = 1;
constexpr std::int16_t kOneTeam = 500;
constexpr std::int16_t kAllSlots = 1000;
constexpr std::int16_t kActiveSlots = 1001;

// The team whose sheets say "Team Won!", from the mission results and team totals; 0 for none.
int winningTeam();

bool slotSelected(std::int16_t action, const ScoreSheetOptions& options, int slot);

// The game date as the output file names carry it: in the locale's long date format, less what
// comes up to the first comma and the character after it. A text that is no date is kept as it is.
QString fileNameDate(const QString& gameDate, const QLocale& locale = QLocale());

// `folder`/`fileBase`.doc, or with " 1", " 2", ... after the base when that name is taken.
QString freeOutputPath(const QString& folder, const QString& fileBase);

// A file base that names a file inside its folder: no "/", no NUL, not "." or "..".
bool usableFileBase(const QString& fileBase);

}  // namespace ScoreSheets

// Makes a sheet from DataPath/score_card.doc for every slot `action` selects, saves each in
// DataPath/scores and, when options.Output is 1, prints it (in the background: the sheets are
// rendered together once made). A progress window shows meanwhile. Returns what the operator is to
// be told: the closing message, or the failure that ended the run (the sheets finished before it
// stay saved and printed); nothing when the program ended during the run.
std::optional<MsgBox::Request> PrintScoreSheets(std::int16_t action, const ScoreSheetOptions& options,
                                                WordApplication& word, const QString& gameDate,
                                                const QString& activeMission, const ScoreSheetMembers& members);
