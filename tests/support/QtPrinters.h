#pragma once

#include <QString>

#include <ostream>

// Texts in test failures as text, not as arrays of characters. Every test source sees this printer
// (the build includes it first), so all of them print a text alike.
void PrintTo(const QString& text, std::ostream* out);
