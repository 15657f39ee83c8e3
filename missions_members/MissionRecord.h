#pragma once

#include <QString>
#include <QVariant>

#include <array>
#include <vector>

// A row of the mission table "Table1": its field names and the rules for the values the mission
// editor writes.
namespace MissionRecord {

inline constexpr int kMaxDescriptionLength = 1000;
inline constexpr int kMaxObjectiveLength = 255;
inline constexpr int kObjectiveSets = 3;

// The description is kept in four text fields, none longer than 255 characters.
inline constexpr std::array<const char*, 4> kDescriptionFields = {
    "MissionDescription", "MissionDescription2", "MissionDescription3", "MissionDescription4"};

// The four field values for a description of 1 to 1000 characters: pieces of 254, 255, 255 and
// the rest; a piece the description does not reach is Null, so saving a shorter description
// clears what a longer one left behind.
std::array<QVariant, 4> splitDescription(const QString& description);

// The description back from the four field values; a Null piece counts as empty text.
QString joinDescription(const std::array<QVariant, 4>& pieces);

// The description box's text traced back to the stored description. The box shows every line
// break (CR LF, a lone CR or LF, a Unicode line or paragraph separator) as "\n"; what the operator
// did not edit is stored again exactly as it was read, and what was typed gets CR LF line breaks.
class DescriptionEdits {
public:
    DescriptionEdits() = default;
    explicit DescriptionEdits(const QString& stored);

    // The text for the box: the stored description with its line breaks as "\n".
    QString boxText() const;
    // The box's characters [position, position + removed) were replaced by `added` typed ones.
    void change(qsizetype position, qsizetype removed, qsizetype added);
    // The description to store for the box holding `boxText` (line breaks as "\n").
    QString toStore(const QString& boxText) const;

private:
    static constexpr qsizetype kTyped = -1;
    QChar shownAt(qsizetype storedAt) const;
    QString stored_;
    std::vector<qsizetype> storedAt_;  // per box character: where it starts in stored_, or kTyped
};

enum class Objective { Primary, Secondary };

// "PrimaryObjectiveDescriptionA" ... "SecondaryObjectiveDescriptionC" for sets 0, 1, 2.
QString objectiveDescriptionField(Objective objective, int set);
// "PrimaryObjectivePointsA" ... "SecondaryObjectivePointsC" for sets 0, 1, 2.
QString objectivePointsField(Objective objective, int set);

// A number as the editor's boxes show it and read it back: "." as the decimal point, no leading
// blank, a zero before the point (10, 0.5, -2).
QString boxNumber(double value);

}  // namespace MissionRecord
