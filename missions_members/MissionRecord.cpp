#include "missions_members/MissionRecord.h"

namespace MissionRecord {

namespace {

struct Piece {
    qsizetype start;
    qsizetype length;
};
constexpr std::array<Piece, 4> kPieces = {
    Piece{0, 254}, Piece{254, 255}, Piece{509, 255}, Piece{764, kMaxDescriptionLength - 764}};

QString objectiveName(Objective objective, const char* kind, int set)
{
    return QLatin1String(objective == Objective::Primary ? "Primary" : "Secondary") + QLatin1String("Objective")
           + QLatin1String(kind) + QChar(u'A' + set);
}

}  // namespace

std::array<QVariant, 4> splitDescription(const QString& description)
{
    std::array<QVariant, 4> values;
    for (std::size_t i = 0; i < kPieces.size(); ++i) {
        if (i == 0 || description.size() > kPieces[i].start)
            values[i] = description.mid(kPieces[i].start, kPieces[i].length);
    }
    return values;
}

QString joinDescription(const std::array<QVariant, 4>& pieces)
{
    QString description;
    for (const QVariant& piece : pieces)
        description += piece.toString();
    return description;
}

QString objectiveDescriptionField(Objective objective, int set)
{
    return objectiveName(objective, "Description", set);
}

QString objectivePointsField(Objective objective, int set)
{
    return objectiveName(objective, "Points", set);
}

QString boxNumber(double value)
{
    return QString::number(value, 'g', 15);
}

}  // namespace MissionRecord
