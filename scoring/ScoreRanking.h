#pragma once

#include <QLocale>
#include <QString>

#include <optional>

// The score lists order their rows by comparing cell texts. These keys make text order follow
// number order: 30 integer and 30 decimal digits for a value of 0 and above, "&" and the
// inverted digits of the magnitude's key for a negative value, and the empty key (first of all)
// for a text that is no number. A text that is a number but for its last character (a
// percentage) sorts as that number.
QString SortKey(const QString& text, const QLocale& numberFormat);

// Every digit d becomes 9 - d and every "-" a blank; other characters stay.
QString InvertDigits(const QString& text);

// The slot a ranked row's player label names ("Red  4: Ann", blanks around it ignored): the team
// name before the first blank and the leading number after it. Nothing for a label without a
// blank (a team row) or one that names no player.
std::optional<int> slotOfRankedLabel(const QString& label);

// The slot the right-clicked row's player label names: the team name before the first blank and
// the leading number of the text up to the first ":" (or of all the rest). Nothing when the label
// names no player.
std::optional<int> slotOfClickedLabel(const QString& label);
