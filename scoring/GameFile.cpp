#include "scoring/GameFile.h"

#include "core/NumberText.h"
#include "core/Player.h"
#include "core/XmlHelpers.h"
#include "platform/AtomicFile.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace GameFile {
namespace {

// The largest real game (224 slots, each hit by all 224) is about 6 MB; far larger documents
// are no game files and are refused before parsing.
constexpr qint64 kMaxDocumentBytes = 32 * 1024 * 1024;
// A game file is six elements deep; room is left for harmless extra wrapping.
constexpr int kMaxDocumentDepth = 32;
constexpr int kLeafIndent = 4;

const QString kNoMission = QStringLiteral("None");
const QString kNoGameDate = QStringLiteral("N/A");
const QString kError = QStringLiteral("Error");
const QString kMissingNumber = QStringLiteral("0");

using FieldMember = std::variant<std::int32_t PlayerRecord::*, float PlayerRecord::*, std::int16_t PlayerRecord::*,
                                 std::uint8_t PlayerRecord::*, bool PlayerRecord::*, QString PlayerRecord::*>;

struct PlayerField {
    const char* name;
    FieldMember member;
};

// The slot fields kept in a game file, in the order they are written (after Index, PlayerID and
// HitData).
const PlayerField kPlayerFields[] = {
    {"ShotCount", &PlayerRecord::ShotCount},
    {"TotalDamage", &PlayerRecord::TotalDamage},
    {"AbsoluteDamage", &PlayerRecord::AbsoluteDamage},
    {"Soldiering", &PlayerRecord::Soldiering},
    {"HealCount", &PlayerRecord::HealCount},
    {"AmmoAddCount", &PlayerRecord::AmmoAddCount},
    {"AdminKillCount", &PlayerRecord::AdminKillCount},
    {"RespawnCount", &PlayerRecord::RespawnCount},
    {"DeathCount", &PlayerRecord::DeathCount},
    {"RunCounter", &PlayerRecord::RunCounter},
    {"Active", &PlayerRecord::Active},
    {"Committed", &PlayerRecord::Committed},
    {"RemainingHealth", &PlayerRecord::RemainingHealth},
    {"RemainingClips", &PlayerRecord::RemainingClips},
    {"RemainingAmmo", &PlayerRecord::RemainingAmmo},
    {"SecondaryDamage", &PlayerRecord::SecondaryDamage},
    {"PrimaryDamage", &PlayerRecord::PrimaryDamage},
    {"Accuracy", &PlayerRecord::Accuracy},
    {"Rank", &PlayerRecord::Rank},
    {"MemberIndex", &PlayerRecord::MemberIndex},
    {"DallasID", &PlayerRecord::DallasID},
    {"ExplosiveDamage", &PlayerRecord::ExplosiveDamage},
    {"RadiationDamage", &PlayerRecord::RadiationDamage},
    {"StunCount", &PlayerRecord::StunCount},
    {"PowerCheatFlag", &PlayerRecord::PowerCheatFlag},
    {"BonusPoints", &PlayerRecord::BonusPoints},
};

// A document that cannot be taken as a game file.
struct Rejected {};

QString flagText(bool flag)
{
    return flag ? QStringLiteral("1") : QStringLiteral("0");
}

QString fieldText(const PlayerRecord& player, const FieldMember& member)
{
    return std::visit(
        [&player](auto field) -> QString {
            const auto& value = player.*field;
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, bool>)
                return flagText(value);
            else if constexpr (std::is_same_v<Value, QString>)
                return value;
            else if constexpr (std::is_same_v<Value, float>)
                return NumberText::format(value, 7);
            else
                return NumberText::format(value);
        },
        member);
}

// "Red 4": the team name and the player number written as a number.
QString playerId(int slot)
{
    const std::uint8_t code = Player::codeOfSlot(slot);
    return Player::GetTeamName(Player::GetPlayerTeam(code)) + NumberText::format(Player::GetPlayerNumber(code));
}

void writePlayer(pugi::xml_node playerData, const PlayerTable& players, int slot)
{
    const PlayerRecord& player = players[static_cast<std::size_t>(slot)];
    pugi::xml_node element = playerData.append_child("Player");
    AddElementNode(kLeafIndent, element, QStringLiteral("Index"), NumberText::format(slot));
    AddElementNode(kLeafIndent, element, QStringLiteral("PlayerID"), playerId(slot));
    pugi::xml_node hitData = element.append_child("HitData");
    for (int hitter = 1; hitter <= kPlayerSlots; ++hitter) {
        const std::int32_t amount = player.HitData[static_cast<std::size_t>(hitter)];
        if (amount <= 0)
            continue;
        pugi::xml_node hit = hitData.append_child("HitByPlayer");
        AddElementNode(kLeafIndent, hit, QStringLiteral("Index"), NumberText::format(hitter));
        AddElementNode(kLeafIndent, hit, QStringLiteral("PlayerID"), playerId(hitter));
        AddElementNode(kLeafIndent, hit, QStringLiteral("Amount"), NumberText::format(amount));
    }
    for (const PlayerField& field : kPlayerFields)
        AddElementNode(kLeafIndent, element, QLatin1String(field.name), fieldText(player, field.member));
}

// --- reading ---

double numberOf(const QString& text)
{
    const auto value = NumberText::parseDecimal(text);
    if (!value)
        throw Rejected{};
    return *value;
}

template <typename Whole>
Whole wholeNumberOf(const QString& text)
{
    const auto rounded = NumberText::roundHalfEven(numberOf(text));
    if (!rounded || *rounded < std::numeric_limits<Whole>::min() || *rounded > std::numeric_limits<Whole>::max())
        throw Rejected{};
    return static_cast<Whole>(*rounded);
}

float singleOf(const QString& text)
{
    const double value = numberOf(text);
    if (std::fabs(value) > std::numeric_limits<float>::max())
        throw Rejected{};
    return static_cast<float>(value);
}

bool flagOf(const QString& text)
{
    return numberOf(text) == 1;
}

int slotOf(const QString& indexText)
{
    const int slot = wholeNumberOf<std::int32_t>(indexText);
    if (slot < 1 || slot > kPlayerSlots)
        throw Rejected{};
    return slot;
}

void readField(pugi::xml_node element, PlayerRecord& player, const PlayerField& field)
{
    const QString text = GetNodeText(element, QLatin1String(field.name), kMissingNumber);
    std::visit(
        [&player, &text](auto member) {
            auto& value = player.*member;
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, bool>)
                value = flagOf(text);
            else if constexpr (std::is_same_v<Value, QString>)
                value = text;
            else if constexpr (std::is_same_v<Value, float>)
                value = singleOf(text);
            else
                value = wholeNumberOf<Value>(text);
        },
        field.member);
}

void readPlayer(pugi::xml_node element, PlayerTable& players)
{
    PlayerRecord& player =
        players[static_cast<std::size_t>(slotOf(GetNodeText(element, QStringLiteral("Index"), kMissingNumber)))];
    for (const PlayerField& field : kPlayerFields)
        readField(element, player, field);
    for (pugi::xml_node hitData : element.children("HitData")) {
        for (pugi::xml_node hit : hitData.children("HitByPlayer")) {
            const int hitter = slotOf(GetNodeText(hit, QStringLiteral("Index"), kMissingNumber));
            player.HitData[static_cast<std::size_t>(hitter)] =
                wholeNumberOf<std::int32_t>(GetNodeText(hit, QStringLiteral("Amount"), kMissingNumber));
        }
    }
}

TeamObjectiveResult readTeam(pugi::xml_node team)
{
    // A missing flag reads as "Error", which is no number, so the file is rejected.
    TeamObjectiveResult result;
    result.PrimaryCompleted = flagOf(GetNodeText(team, QStringLiteral("PrimaryObjectiveAchieved"), kError));
    result.SecondaryCompleted = flagOf(GetNodeText(team, QStringLiteral("SecondryObjectiveAchieved"), kError));
    result.TeamName = GetNodeText(team, QStringLiteral("Name"), kError);
    return result;
}

// Depth of the element tree, walked without recursion.
int depthOf(const pugi::xml_document& document)
{
    int depth = 0;
    int deepest = 0;
    pugi::xml_node node = document.first_child();
    while (node) {
        ++depth;
        deepest = std::max(deepest, depth);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node) {
            node = node.next_sibling();
            --depth;
        }
    }
    return deepest;
}

GameFileContent readGame(const pugi::xml_document& document)
{
    const pugi::xml_node root = document.document_element();
    const pugi::xml_node header = root.child("GameHeader");
    if (std::string_view(root.name()) != "GameData" || !header)
        throw Rejected{};

    GameFileContent game;
    game.MissionName = GetNodeText(header, QStringLiteral("MissionName"), kNoMission);
    game.GameDate = GetNodeText(header, QStringLiteral("GameDate"), kNoGameDate);
    for (pugi::xml_node team : header.children("Team")) {
        if (game.Teams.size() == 3)
            throw Rejected{};
        game.Teams.push_back(readTeam(team));
    }
    game.Players = std::make_unique<PlayerTable>();
    for (pugi::xml_node playerData : root.children("PlayerData")) {
        for (pugi::xml_node player : playerData.children("Player"))
            readPlayer(player, *game.Players);
    }
    return game;
}

}  // namespace

QString dialogFilter()
{
    return QStringLiteral("XML Files (*.xml)|*.xml");
}

QByteArray write(const QString& missionName, const std::array<TeamObjectiveResult, 4>& missionResults,
                 const QString& gameDate, const PlayerTable& players)
{
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("GameData");
    pugi::xml_node header = root.append_child("GameHeader");
    AddElementNode(kLeafIndent, header, QStringLiteral("MissionName"), missionName);
    for (int set = 1; set <= 3; ++set) {
        const TeamObjectiveResult& result = missionResults[static_cast<std::size_t>(set)];
        pugi::xml_node team = header.append_child("Team");
        AddElementNode(kLeafIndent, team, QStringLiteral("PrimaryObjectiveAchieved"), flagText(result.PrimaryCompleted));
        AddElementNode(kLeafIndent, team, QStringLiteral("SecondryObjectiveAchieved"),
                       flagText(result.SecondaryCompleted));
        AddElementNode(kLeafIndent, team, QStringLiteral("Name"), result.TeamName);
    }
    AddElementNode(kLeafIndent, header, QStringLiteral("GameDate"), gameDate);

    pugi::xml_node playerData = root.append_child("PlayerData");
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        if (players[static_cast<std::size_t>(slot)].Active)
            writePlayer(playerData, players, slot);
    }

    return SaveXmlDocument(document);
}

std::optional<GameFileContent> read(const QByteArray& document)
{
    if (document.size() > kMaxDocumentBytes)
        return std::nullopt;
    pugi::xml_document parsed;
    if (!LoadXmlDocument(parsed, document) || depthOf(parsed) > kMaxDocumentDepth)
        return std::nullopt;
    try {
        return readGame(parsed);
    } catch (const Rejected&) {
        return std::nullopt;
    }
}

std::optional<GameFileContent> load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDocumentBytes)
        return std::nullopt;
    const QByteArray document = file.read(kMaxDocumentBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return read(document);
}

std::optional<QString> save(const QString& path, const QByteArray& document)
{
    return AtomicFile::write(path, document);
}

}  // namespace GameFile
