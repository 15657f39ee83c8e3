/*
 * Makes the text keys the score lists sort by, and recovers a slot number from a row's player
 * label. SortKey parses a cell with the user's locale and passes the value to keyOf. keyOf
 * zero-pads it to fixed widths and marks negatives with "&" and inverted digits. The slot finders
 * split a label at its first blank and build a player code from the team name and the leading
 * number.
 */
#include "scoring/ScoreRanking.h"

#include "core/NumberText.h"
#include "core/Player.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kKeyDigits = 30;

std::optional<double> numberIn(const QString& text, const QLocale& numberFormat)
{
    bool isNumber = false;
    const double value = numberFormat.toDouble(text.trimmed(), &isNumber);
    // Infinity and NaN count as no number, so keyOf always gets a finite value to format.
    if (!isNumber || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// For example, 12.5 gives 28 zeros, then "12", the locale's decimal point, "5" and 29 zeros. For
// -12.5, inverting turns "12" into "87" and padding zeros into nines, so larger magnitudes sort
// earlier. "&" sorts before every digit, which puts all negatives ahead of non-negatives.
QString keyOf(double value, const QLocale& numberFormat)
{
    if (value < 0)
        return QLatin1Char('&') + InvertDigits(keyOf(-value, numberFormat));
    const QString digits = QString::number(value, 'f', kKeyDigits);
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    return digits.left(point).rightJustified(kKeyDigits, QLatin1Char('0')) + numberFormat.decimalPoint()
           + digits.mid(point + 1);
}

std::optional<int> slotOf(const QString& teamName, const QString& numberText)
{
    // Only 0-255 is taken, so the player number fits the one-byte player code.
    const auto number = NumberText::roundHalfEven(NumberText::leadingNumber(numberText));
    if (!number || *number < 0 || *number > 255)
        return std::nullopt;
    const std::uint8_t code = Player::MakePlayerCode(Player::GetTeamNumber(teamName), static_cast<int>(*number));
    // A code below the first player code names no player slot.
    if (code < Player::kFirstPlayerCode)
        return std::nullopt;
    return Player::slotOfCode(code);
}

}  // namespace

QString SortKey(const QString& text, const QLocale& numberFormat)
{
    if (text.isEmpty())
        return {};
    if (const auto value = numberIn(text, numberFormat))
        return keyOf(*value, numberFormat);
    // The second try drops the last character, so "45.67%" sorts as 45.67.
    if (const auto value = numberIn(text.chopped(1), numberFormat))
        return keyOf(*value, numberFormat);
    return {};
}

QString InvertDigits(const QString& text)
{
    QString inverted = text;
    for (QChar& character : inverted) {
        if (character >= QLatin1Char('0') && character <= QLatin1Char('9'))
            character = QChar(u'9' - (character.unicode() - u'0'));
        else if (character == QLatin1Char('-'))
            character = QLatin1Char(' ');
    }
    return inverted;
}

std::optional<int> slotOfRankedLabel(const QString& label)
{
    const QString trimmed = label.trimmed();
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return std::nullopt;
    return slotOf(trimmed.left(blank), trimmed.mid(blank));
}

// Unlike the ranked form, this label is not trimmed. If the colon comes before the first blank,
// the number text is empty. In "Blue 12: Bo" the number text is " 12".
std::optional<int> slotOfClickedLabel(const QString& label)
{
    const qsizetype blank = label.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return std::nullopt;
    const qsizetype colon = label.indexOf(QLatin1Char(':'));
    const QString numberText =
        colon >= 0 ? label.mid(blank, std::max<qsizetype>(0, colon - blank)) : label.mid(blank);
    return slotOf(label.left(blank), numberText);
}
