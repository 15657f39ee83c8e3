#pragma once

#include "core/Globals.h"
#include "scoring/PlayerTable.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// A game kept as an XML document: the mission choice, the objective results, the game date and
// every active player slot with its hit list.
struct GameFileContent {
    QString MissionName;
    // Objective sets A, B, C in file order; fewer than three when the file lists fewer.
    std::vector<TeamObjectiveResult> Teams;
    QString GameDate;
    // The whole table; slots the file does not name are empty.
    std::unique_ptr<PlayerTable> Players;
};

namespace GameFile {

// The file dialog's filter for game files.
QString dialogFilter();

// The document for a game: `missionResults` 1-3 and the active slots of `players`, in slot order.
QByteArray write(const QString& missionName, const std::array<TeamObjectiveResult, 4>& missionResults,
                 const QString& gameDate, const PlayerTable& players);

// The game in a document; nothing when the document cannot be taken as a game file (not well
// formed, with a document type declaration, no GameData/GameHeader, a number that is no number or
// out of its field's range, a slot index outside 1-224, more than three Team elements, a document
// too large or too deeply nested).
std::optional<GameFileContent> read(const QByteArray& document);

// Reads the file at `path`; nothing when it cannot be read or is no game file.
std::optional<GameFileContent> load(const QString& path);

// Writes `document` to `path`. An existing file is replaced only once the new content is
// completely written, so a failed save leaves it as it was. The reason when the save failed.
std::optional<QString> save(const QString& path, const QByteArray& document);

}  // namespace GameFile
