/*
 * Makes one Word score sheet per selected slot from a template, saves each sheet in the scores
 * folder, optionally queues it for printing, and then describes the result in a single message.
 * PrintScoreSheets selects slots with slotSelected and calls SheetRun::makeSheet for each until
 * the first failure. It then waits for the queued printing and returns the message to show.
 * SheetRun fills the template's bookmarks and hit tables from the global Players, TeamNames,
 * MissionResults and TeamTotals. The ScoreSheets helpers decide the winner, read the game date and
 * choose file names.
 */
#include "scoring/ScoreSheets.h"

#include "core/Globals.h"
#include "core/NumberText.h"
#include "core/Player.h"
#include "core/StringTable.h"
#include "missions_members/MemberPhotos.h"
#include "platform/BusyPointer.h"
#include "platform/Database.h"
#include "platform/MsgBox.h"
#include "platform/WordApplication.h"
#include "scoring/PlayerTable.h"
#include "scoring/ScoreSheetsProgress.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace ScoreSheets {

// A completed primary objective decides the winner. If several sets qualify, the last matching set
// wins because later sets overwrite earlier ones. Otherwise the highest total above 0 wins, and a
// tie keeps the lower team number because the comparison is strict. If every total is 0 or less
// the result is 0, which matches no team.
int winningTeam()
{
    int winner = 0;
    for (std::size_t set = 1; set <= 3; ++set) {
        if (!MissionResults[set].PrimaryCompleted)
            continue;
        for (int team = 1; team <= 3; ++team) {
            if (TeamNames[static_cast<std::size_t>(team)] == MissionResults[set].TeamName)
                winner = team;
        }
    }
    if (winner != 0)
        return winner;
    std::int32_t best = 0;
    for (int team = 1; team <= 3; ++team) {
        if (TeamTotals[static_cast<std::size_t>(team)] > best) {
            best = TeamTotals[static_cast<std::size_t>(team)];
            winner = team;
        }
    }
    return winner;
}

// The action values are those that PrintOptions leaves in Action. Any other value selects no slot.
bool slotSelected(std::int16_t action, const ScoreSheetOptions& options, int slot)
{
    const std::uint8_t code = Player::codeOfSlot(slot);
    const int team = Player::GetPlayerTeam(code);
    switch (action) {
    case kOnePlayer: return team == options.Team && Player::GetPlayerNumber(code) == options.Player;
    case kOneTeam: return team == options.Team;
    case kAllSlots: return true;
    case kActiveSlots: return Players[static_cast<std::size_t>(slot)].Active;
    default: return false;
    }
}

namespace {

// Windows reads two-digit years 00-29 as 2000-2029 and 30-99 as 1930-1999.
QDate withCentury(QDate date, const QString& format)
{
    // A two-digit year is parsed into 1900-1999, so years before 1930 move up a century. For
    // example, "24" gives 2024 while "45" stays 1945.
    if (!format.contains(QLatin1String("yyyy")) && date.year() < 1930)
        return date.addYears(100);
    return date;
}

// The short format with the year's other width: game dates saved on another machine may carry the
// year with four digits where the locale uses two, or the other way round.
QString withOtherYearWidth(QString format)
{
    // When a format holds neither "yyyy" nor "yy", it comes back unchanged and that attempt only
    // repeats the short format.
    if (format.contains(QLatin1String("yyyy")))
        return format.replace(QLatin1String("yyyy"), QLatin1String("yy"));
    return format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
}

// Each date format is tried with each time suffix in order, and the first valid parse wins. With a
// suffix, the time is parsed and discarded. Only a date format without "yyyy" gets the century
// fix.
std::optional<QDate> gameDateValue(const QString& gameDate, const QLocale& locale)
{
    const QString text = gameDate.trimmed();
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    const QString timeFormats[] = {QString(), QStringLiteral(" HH:mm"), QStringLiteral(" H:mm"),
                                   QStringLiteral(" HH:mm:ss"), QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat),
                                   QLatin1Char(' ') + locale.timeFormat(QLocale::LongFormat)};
    for (const QString& dateFormat : {shortFormat, withOtherYearWidth(shortFormat),
                                      locale.dateFormat(QLocale::LongFormat), QStringLiteral("yyyy-MM-dd")}) {
        for (const QString& timeFormat : timeFormats) {
            const QString format = dateFormat + timeFormat;
            const QDate date = timeFormat.isEmpty() ? locale.toDate(text, format) : locale.toDateTime(text, format).date();
            if (date.isValid())
                return withCentury(date, dateFormat);
        }
    }
    return std::nullopt;
}

}  // namespace

// Text up to the first comma and the blank after it is cut away, so an English "Saturday, March 2,
// 2024" becomes "March 2, 2024". A date that cannot be parsed is returned exactly as it was given.
QString fileNameDate(const QString& gameDate, const QLocale& locale)
{
    const auto date = gameDateValue(gameDate, locale);
    if (!date)
        return gameDate;
    QString text = locale.toString(*date, QLocale::LongFormat);
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0)
        text = text.mid(comma + 2);
    return text;
}

// Refuses bases that would point into another folder or name the folder itself: "/", NUL, "." and
// "..".
bool usableFileBase(const QString& fileBase)
{
    return !fileBase.isEmpty() && !fileBase.contains(QLatin1Char('/')) && !fileBase.contains(QChar(u'\0'))
        && fileBase != QLatin1String(".") && fileBase != QLatin1String("..");
}

// A dangling symlink counts as taken as well. When the plain name exists, a counter from 1 upwards
// is added between the base and ".doc" until a free path is found.
QString freeOutputPath(const QString& folder, const QString& fileBase)
{
    const auto taken = [](const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); };
    QString path = folder + QLatin1Char('/') + fileBase + QStringLiteral(".doc");
    for (int counter = 1; taken(path); ++counter)
        path = folder + QLatin1Char('/') + fileBase + NumberText::format(counter) + QStringLiteral(".doc");
    return path;
}

}  // namespace ScoreSheets

namespace {

// The steps of a sheet that fail together, each with its message.
enum class Stage { Template, Sheet, Photo, Folder, Saving, Printing };

struct Failure {
    Stage stage;
    QString reason;  // why saving or printing failed, for the operator
};

QString stageMessage(Stage stage)
{
    switch (stage) {
    case Stage::Template: return QStringLiteral("Could not locate score template file.");
    case Stage::Sheet: return LoadResString(132);
    case Stage::Photo: return QStringLiteral("Error occured getting Memmber photo.");
    case Stage::Folder: return QStringLiteral("Failed to create sub folder for score saving.");
    case Stage::Saving: return QStringLiteral("Error occured during file saving.");
    case Stage::Printing: return QStringLiteral("Error occured during printing.");
    }
    return {};
}

// Hit-list entries begin at row 2 of their table. Tables 4 and 5 are the template's victim and
// attacker lists.
constexpr int kEntriesPerColumn = 20;
constexpr int kFirstEntryRow = 2;
constexpr int kHitListOfVictims = 4;
constexpr int kHitListOfAttackers = 5;

QString signedText(std::int64_t value)
{
    return NumberText::format(static_cast<double>(value));
}

// Gives up to 15 significant digits without group separators, so 1234.5 stays "1234.5" instead of
// "1,234.5".
QString plainText(double value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

QString percentText(double fraction)
{
    return QLocale().toString(fraction * 100, 'f', 2) + QLatin1Char('%');
}

// Rounds half to even at the hundredths: 0.125 becomes 12.5, which rounds to 12 and gives 0.12.
// The result is nothing when roundHalfEven yields no whole number.
std::optional<double> roundedToHundredths(double value)
{
    const auto hundredths = NumberText::roundHalfEven(value * 100);
    if (!hundredths)
        return std::nullopt;
    return static_cast<double>(*hundredths) / 100;
}

// Holds references only, so the options, Word application, strings and member source must outlive
// the run. winner_ and fileDate_ are worked out once, because they are the same on every sheet.
class SheetRun {
public:
    SheetRun(const ScoreSheetOptions& options, WordApplication& word, const QString& gameDate,
             const QString& activeMission, const ScoreSheetMembers& members)
        : options_(options),
          word_(word),
          gameDate_(gameDate),
          activeMission_(activeMission),
          members_(members),
          winner_(ScoreSheets::winningTeam()),
          fileDate_(ScoreSheets::fileNameDate(gameDate))
    {
    }

    // Nothing when the sheet was saved (and queued for printing), else what failed.
    std::optional<Failure> makeSheet(int slot);

private:
    // Reads from whichever member LoadMember last loaded; hitEntry loads other members, so the
    // order of calls matters.
    QString memberText(const char* field) const
    {
        return members_.records.value(QLatin1String(field)).toString();
    }
    std::optional<double> memberNumber(const char* field) const;
    bool writeMemberValues(WordDocument& sheet) const;
    bool writeGuestValues(WordDocument& sheet) const;
    bool insertMemberPhoto(WordDocument& sheet) const;
    bool writeGameValues(WordDocument& sheet, const PlayerRecord& player) const;
    bool writeHitLists(WordDocument& sheet, int slot) const;
    static bool writeHitList(WordDocument& sheet, int table, const QStringList& entries);
    QString hitEntry(int otherSlot, std::int32_t amount) const;

    const ScoreSheetOptions& options_;
    WordApplication& word_;
    const QString& gameDate_;
    const QString& activeMission_;
    const ScoreSheetMembers& members_;
    const int winner_;
    const QString fileDate_;
};

// A null field also gives nothing, because isNumber stays false when no conversion is made.
std::optional<double> SheetRun::memberNumber(const char* field) const
{
    const QVariant value = members_.records.value(QLatin1String(field));
    bool isNumber = false;
    const double number = value.isNull() ? 0 : value.toDouble(&isNumber);
    if (!isNumber || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// The chain stops at the first missing number or failed bookmark, and the later bookmarks stay as
// the template has them. The stored average accuracy is a fraction and is shown as a percentage.
bool SheetRun::writeMemberValues(WordDocument& sheet) const
{
    const auto games = memberNumber("TotalGamesPlayed");
    const auto accuracy = memberNumber("AveragePrimAccuracy");
    const auto damage = memberNumber("AverageDamage");
    const auto soldiering = memberNumber("AverageSoldiering");
    const auto roundedDamage = damage ? roundedToHundredths(*damage) : std::nullopt;
    const auto roundedSoldiering = soldiering ? roundedToHundredths(*soldiering) : std::nullopt;
    const auto orNone = [](const QString& text) { return text.isEmpty() ? QStringLiteral("None") : text; };
    return sheet.setBookmarkText(QStringLiteral("PlayerName"), memberText("FirstName") + QLatin1Char(' ') + memberText("LastName"))
        && sheet.setBookmarkText(QStringLiteral("NickName"), orNone(memberText("NickName")))
        && games && sheet.setBookmarkText(QStringLiteral("AvgGames"), plainText(*games))
        && accuracy && sheet.setBookmarkText(QStringLiteral("AvgAccuracy"), percentText(*accuracy))
        && roundedDamage && sheet.setBookmarkText(QStringLiteral("AvgDamage"), plainText(*roundedDamage))
        && roundedSoldiering && sheet.setBookmarkText(QStringLiteral("AvgSoldiering"), plainText(*roundedSoldiering))
        && sheet.setBookmarkText(QStringLiteral("ClanName"), orNone(memberText("Clan")));
}

// The NickName bookmark is left untouched on guest sheets.
bool SheetRun::writeGuestValues(WordDocument& sheet) const
{
    if (!sheet.setBookmarkText(QStringLiteral("PlayerName"), QStringLiteral("Guest")))
        return false;
    for (const char* bookmark : {"AvgGames", "AvgAccuracy", "AvgDamage", "AvgSoldiering", "ClanName"}) {
        if (!sheet.setBookmarkText(QLatin1String(bookmark), QStringLiteral("N/A")))
            return false;
    }
    return true;
}

// When ExportPhotoToFile returns false, no picture is inserted and the step still succeeds. Only
// an empty temporary name or a failed insertion fails it. The temporary file is removed in every
// case.
bool SheetRun::insertMemberPhoto(WordDocument& sheet) const
{
    const QString photoFile = MakeTempFileName();
    if (photoFile.isEmpty())
        return false;
    const bool inserted = !ExportPhotoToFile(members_.records, QStringLiteral("Photograph"),
                                             QStringLiteral("PhotographLength"), photoFile)
                       || sheet.addPictureToCell(1, 1, 1, photoFile);
    QFile::remove(photoFile);
    return inserted;
}

bool SheetRun::writeGameValues(WordDocument& sheet, const PlayerRecord& player) const
{
    const std::pair<const char*, QString> values[] = {
        {"MissionName", activeMission_},
        {"Date", gameDate_},
        {"Rank", options_.HideRankings ? LoadResString(129) : signedText(player.Rank)},
        {"TotalDamage", signedText(player.TotalDamage)},
        {"Soldiering", signedText(player.Soldiering)},
        {"ShotsFired", signedText(player.ShotCount)},
        {"Accuracy", player.Accuracy == 0 ? QStringLiteral("N/A") : percentText(static_cast<double>(player.Accuracy))},
        {"WIA", signedText(player.HealCount)},
        {"KIA", signedText(player.DeathCount)},
        {"AmmoAdds", signedText(player.AmmoAddCount)},
    };
    for (const auto& [bookmark, text] : values) {
        if (!sheet.setBookmarkText(QLatin1String(bookmark), text))
            return false;
    }
    return true;
}

// Loading the other slot's member replaces the loaded member record for any later memberText call.
QString SheetRun::hitEntry(int otherSlot, std::int32_t amount) const
{
    const std::uint8_t code = Player::codeOfSlot(otherSlot);
    QString entry = Player::playerLabel(code, TeamNames) + QStringLiteral(": ") + signedText(amount);
    const std::int32_t member = Players[static_cast<std::size_t>(otherSlot)].MemberIndex;
    if (member != 0 && members_.LoadMember(member))
        entry += QStringLiteral("  (") + members_.GetPlayerName(true) + QLatin1Char(')');
    return entry;
}

// Entries fill rows 2 to 21 of a column, then go on at row 2 of the next column; the table gains
// columns when the entries need more than it has.
bool SheetRun::writeHitList(WordDocument& sheet, int table, const QStringList& entries)
{
    if (entries.isEmpty())
        return true;
    const auto columns = static_cast<int>((entries.size() + kEntriesPerColumn - 1) / kEntriesPerColumn);
    if (!sheet.widenTable(table, columns))
        return false;
    for (int entry = 0; entry < entries.size(); ++entry) {
        if (!sheet.setCellText(table, kFirstEntryRow + entry % kEntriesPerColumn, 1 + entry / kEntriesPerColumn,
                               entries[entry]))
            return false;
    }
    return true;
}

// The victims list shows what this slot dealt, read from each other slot's HitData at this slot.
// The attackers list shows what this slot took from each slot, followed by its explosive,
// radiation and stun figures. Only positive amounts are listed, and self-hits appear in both
// lists.
bool SheetRun::writeHitLists(WordDocument& sheet, int slot) const
{
    const PlayerRecord& player = Players[static_cast<std::size_t>(slot)];
    QStringList victims;
    for (int other = 1; other <= kPlayerSlots; ++other) {
        const std::int32_t dealt = Players[static_cast<std::size_t>(other)].HitData[static_cast<std::size_t>(slot)];
        if (dealt > 0)
            victims.push_back(hitEntry(other, dealt));
    }
    if (!writeHitList(sheet, kHitListOfVictims, victims))
        return false;

    QStringList attackers;
    for (int other = 1; other <= kPlayerSlots; ++other) {
        const std::int32_t taken = player.HitData[static_cast<std::size_t>(other)];
        if (taken > 0)
            attackers.push_back(hitEntry(other, taken));
    }
    const std::pair<const char*, std::int32_t> extras[] = {
        {"Explosive: ", player.ExplosiveDamage},
        {"Radiation: ", player.RadiationDamage},
        {"Stuns: ", player.StunCount},
    };
    for (const auto& [label, value] : extras) {
        if (value > 0)
            attackers.push_back(QLatin1String(label) + signedText(value));
    }
    return writeHitList(sheet, kHitListOfAttackers, attackers);
}

std::optional<Failure> SheetRun::makeSheet(int slot)
{
    const PlayerRecord& player = Players[static_cast<std::size_t>(slot)];
    const std::uint8_t code = Player::codeOfSlot(slot);
    const int team = Player::GetPlayerTeam(code);
    const QString& teamName = TeamNames[static_cast<std::size_t>(team)];
    const QString number = signedText(Player::GetPlayerNumber(code));

    // Each sheet is a new document made from the template; when none is returned, no sheet can be
    // made.
    const std::shared_ptr<WordDocument> document = word_.addDocument(DataPath + QStringLiteral("/score_card.doc"));
    if (!document)
        return Failure{Stage::Template, {}};
    WordDocument& sheet = *document;

    if (!sheet.setBookmarkText(QStringLiteral("Victory"), team == winner_ ? QStringLiteral("Team Won!")
                                                                          : QStringLiteral("Team Lost!"))
        || !sheet.setBookmarkText(QStringLiteral("PlayerTeam"), teamName)
        || !sheet.setBookmarkText(QStringLiteral("PlayerID"), number + QLatin1Char(' ')))
        return Failure{Stage::Sheet, {}};

    // The base takes the form team, number, "-", the member's name or "Guest", "-", the file date,
    // "-" and the mission.
    QString fileBase = teamName + number + QLatin1Char('-');
    // A member index whose record cannot be loaded gets a guest sheet.
    if (player.MemberIndex != 0 && members_.LoadMember(player.MemberIndex)) {
        if (!writeMemberValues(sheet))
            return Failure{Stage::Sheet, {}};
        if (!insertMemberPhoto(sheet))
            return Failure{Stage::Photo, {}};
        // The name must be read here, before writeHitLists loads other members into the same
        // record.
        fileBase += memberText("FirstName") + QLatin1Char(' ') + memberText("LastName");
    } else {
        if (!writeGuestValues(sheet))
            return Failure{Stage::Sheet, {}};
        fileBase += QStringLiteral("Guest");
    }
    fileBase += QLatin1Char('-') + fileDate_ + QLatin1Char('-') + activeMission_;

    if (!writeGameValues(sheet, player) || !writeHitLists(sheet, slot))
        return Failure{Stage::Sheet, {}};

    const QString folder = DataPath + QStringLiteral("/scores");
    // mkdir creates only the last folder level, so DataPath itself must already exist.
    if (!QFileInfo(folder + QLatin1Char('/')).isDir() && !QDir().mkdir(folder))
        return Failure{Stage::Folder, {}};

    if (!ScoreSheets::usableFileBase(fileBase))
        return Failure{Stage::Saving, {}};
    if (!sheet.saveAs(ScoreSheets::freeOutputPath(folder, fileBase)))
        return Failure{Stage::Saving, sheet.lastError()};

    // printOut only queues the job; PrintScoreSheets waits for all the queued jobs afterwards.
    if (options_.Output == 1 && !sheet.printOut())
        return Failure{Stage::Printing, sheet.lastError()};
    sheet.close();
    return std::nullopt;
}

}  // namespace

std::optional<MsgBox::Request> PrintScoreSheets(std::int16_t action, const ScoreSheetOptions& options,
                                                WordApplication& word, const QString& gameDate,
                                                const QString& activeMission, const ScoreSheetMembers& members)
{
    BusyPointer waitCursor(Qt::WaitCursor);
    std::vector<int> selected;
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        if (ScoreSheets::slotSelected(action, options, slot))
            selected.push_back(slot);
    }
    // The progress window lets the window system's events in; the program may end meanwhile.
    const QPointer<WordApplication> running(&word);
    // The second argument tells the progress window whether a printing phase follows.
    auto progress = std::make_unique<ScoreSheetsProgress>(static_cast<int>(selected.size()), options.Output == 1);
    SheetRun run(options, word, gameDate, activeMission, members);
    std::optional<Failure> failed;
    for (std::size_t made = 0; made < selected.size() && !failed; ++made) {
        failed = run.makeSheet(selected[made]);
        if (!failed)
            progress->sheetsMade(static_cast<int>(made + 1));
        // When the Word application has gone, nothing is returned and no message is requested.
        if (!running)
            return std::nullopt;
    }
    // The sheets queued before a failure are printed all the same; their printing comes first.
    if (!word.waitForPrinting([&progress](int done, int total) { progress->printingSteps(done, total); })) {
        if (!running)
            return std::nullopt;
        // A failure while waiting for printing replaces any earlier sheet failure in the message.
        failed = Failure{Stage::Printing, word.lastError()};
    }
    // The progress window closes and the cursor is restored before the caller shows the message.
    progress.reset();
    waitCursor.restore();

    if (failed) {
        // Only a sheet-filling failure takes resource string 133 as its title; every other stage
        // uses "Print Error".
        return MsgBox::Request{MsgBox::withCause(stageMessage(failed->stage), failed->reason),
                               MsgBox::Buttons::OkCancel, MsgBox::Icon::Exclamation,
                               failed->stage == Stage::Sheet ? LoadResString(133) : QStringLiteral("Print Error")};
    }
    QString closing = LoadResString(130);
    // The folder is named only when files were the chosen output.
    if (options.Output == 2)
        closing += QStringLiteral(" Files saved to ") + DataPath + QStringLiteral("/scores.");
    return MsgBox::Request{closing, MsgBox::Buttons::Ok, MsgBox::Icon::Information, LoadResString(131)};
}
