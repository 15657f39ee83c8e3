#include "field_tools/BoxMessage.h"

#include "core/NumberText.h"

QByteArray BoxMessage::build(const Values& values)
{
    const int bytes[kLength] = {
        'B', 'C', values.team * 16 + values.boxType, values.pointsPerActivation, values.rechargePoints,
        values.activationAmount, values.autoModeTime, values.destroyable ? 1 : 0, 0, 0,
    };
    QByteArray message;
    for (const int byte : bytes)
        message.append(static_cast<char>(byte));
    return message;
}

std::optional<int> BoxMessage::numberValue(const QString& text, int maximum)
{
    const std::optional<double> number = NumberText::parseDecimal(text);
    if (!number || *number < 0 || *number > maximum)
        return std::nullopt;
    const std::optional<std::int64_t> rounded = NumberText::roundHalfEven(*number);
    if (!rounded)
        return std::nullopt;
    return static_cast<int>(*rounded);
}
