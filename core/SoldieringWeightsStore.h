#pragma once

#include <QString>

#include <optional>

// Moves the soldiering weights between the settings file (section "soldiering_calc") and
// SoldierWeights. A value that is not a decimal number reads as its key's default.
void LoadSoldieringWeights();
// The cause when the file could not be written; SoldierWeights stays as it is.
std::optional<QString> SaveSoldieringWeights();
