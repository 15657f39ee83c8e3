#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Numbers as the program writes them to its lists, game files and settings file, and reads them back,
// independent of the user's regional settings: "." is the decimal point, a blank stands before
// non-negative values, no zero before the point (0.5 is " .5", -0.25 is "-.25").
namespace NumberText {

// `significantDigits` is 15 for double values and 7 for single-precision ones.
QString format(double value, int significantDigits = 15);

// The leading decimal number of a text: blanks and a sign may come first; a text that starts with
// no number gives 0 ("12abc" gives 12, "abc" gives 0, " -2.5" gives -2.5). A number too large for a
// double gives an infinity of its sign.
double leadingNumber(const QString& text);

// The whole text (blanks around it allowed) is one decimal number; nothing else.
std::optional<double> parseDecimal(const QString& text);

// Nearest integer, a tie going to the even one (2.5 gives 2, 3.5 gives 4). Values outside the
// 64-bit range give nothing.
std::optional<std::int64_t> roundHalfEven(double value);

// The leading number rounded half-even, when it fits a 16-bit signed integer (the range of port
// numbers and other small settings); nothing otherwise.
std::optional<int> leadingShort(const QString& text);

}  // namespace NumberText
