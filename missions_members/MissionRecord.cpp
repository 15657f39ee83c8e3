#include "missions_members/MissionRecord.h"

#include <algorithm>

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

// The length of the line break that starts at `at`, 0 when none does.
qsizetype lineBreakAt(const QString& text, qsizetype at)
{
    const QChar character = text.at(at);
    if (character == u'\r')
        return at + 1 < text.size() && text.at(at + 1) == u'\n' ? 2 : 1;
    return character == u'\n' || character == QChar::LineSeparator || character == QChar::ParagraphSeparator ? 1 : 0;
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

DescriptionEdits::DescriptionEdits(const QString& stored) : stored_(stored)
{
    for (qsizetype at = 0; at < stored.size(); at += std::max<qsizetype>(lineBreakAt(stored, at), 1))
        storedAt_.push_back(at);
}

QChar DescriptionEdits::shownAt(qsizetype storedAt) const
{
    return lineBreakAt(stored_, storedAt) > 0 ? QChar(u'\n') : stored_.at(storedAt);
}

QString DescriptionEdits::boxText() const
{
    QString text;
    for (const qsizetype at : storedAt_)
        text += shownAt(at);
    return text;
}

void DescriptionEdits::change(qsizetype position, qsizetype removed, qsizetype added)
{
    const auto size = static_cast<qsizetype>(storedAt_.size());
    position = std::clamp<qsizetype>(position, 0, size);
    removed = std::clamp<qsizetype>(removed, 0, size - position);
    const auto from = storedAt_.begin() + position;
    const auto typed = static_cast<std::size_t>(std::max<qsizetype>(added, 0));
    storedAt_.insert(storedAt_.erase(from, from + removed), typed, kTyped);
}

QString DescriptionEdits::toStore(const QString& boxText) const
{
    // Edits that were not all reported leave no trace to follow: the whole text counts as typed.
    const bool traced = static_cast<qsizetype>(storedAt_.size()) == boxText.size();
    QString text;
    for (qsizetype i = 0; i < boxText.size(); ++i) {
        const QChar shown = boxText.at(i);
        const qsizetype at = traced ? storedAt_[static_cast<std::size_t>(i)] : kTyped;
        if (at != kTyped && shownAt(at) == shown)
            text += stored_.mid(at, std::max<qsizetype>(lineBreakAt(stored_, at), 1));
        else
            text += shown == u'\n' ? QStringLiteral("\r\n") : QString(shown);
    }
    return text;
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
