#include "core/NumberText.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace NumberText {

QString format(double value, int significantDigits)
{
    if (std::isnan(value))
        return QStringLiteral(" 0");
    QString digits = QString::number(std::fabs(value), 'g', significantDigits);
    if (digits.contains(QLatin1Char('e'))) {
        // 1e+16 -> 1E+16, as the long-standing form of the settings file has it.
        digits = digits.toUpper();
    } else if (digits.startsWith(QLatin1String("0."))) {
        digits.remove(0, 1);
    }
    const bool negative = std::signbit(value) && value != 0.0;
    return (negative ? QStringLiteral("-") : QStringLiteral(" ")) + digits;
}

double leadingNumber(const QString& text)
{
    static const QRegularExpression leading(
        QStringLiteral("^[ \\t]*([+-]?[ \\t]*(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const auto match = leading.match(text);
    if (!match.hasMatch())
        return 0;
    QString number = match.captured(1);
    number.remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (ok)
        return value;
    // Only a magnitude beyond the double range fails here: it stays beyond every range callers check.
    return number.startsWith(QLatin1Char('-')) ? -std::numeric_limits<double>::infinity()
                                               : std::numeric_limits<double>::infinity();
}

std::optional<double> parseDecimal(const QString& text)
{
    static const QRegularExpression whole(
        QStringLiteral("^\\s*[+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?\\s*$"));
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> roundHalfEven(double value)
{
    const double rounded = std::nearbyint(value);
    if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

std::optional<int> leadingShort(const QString& text)
{
    const auto rounded = roundHalfEven(leadingNumber(text));
    if (!rounded || *rounded < std::numeric_limits<std::int16_t>::min()
        || *rounded > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return static_cast<int>(*rounded);
}

}  // namespace NumberText
