#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The message that programs a utility box: "BC", team and type, four numbers, the destroyable
// flag and two zero bytes; no checksum. The box answers with one byte, AAh when it took the values.
namespace BoxMessage {

constexpr int kLength = 10;
constexpr quint8 kAccepted = 0xAA;
constexpr int kPercentMaximum = 100;
constexpr int kAutoModeTimeMaximum = 255;

struct Values {
    int boxType = 0;  // 0-8
    int team = 0;     // 0 all, 1-3 a team
    int pointsPerActivation = 10;
    int rechargePoints = 5;
    int activationAmount = 10;
    int autoModeTime = 0;
    bool destroyable = true;
};

QByteArray build(const Values& values);

// The value a number box sends: its text as a number from 0 to `maximum`, rounded to the nearest
// integer (halves to the even one); nothing for a text that is not a number or lies outside.
std::optional<int> numberValue(const QString& text, int maximum);

}  // namespace BoxMessage
