#pragma once

// Moves the soldiering weights between the settings file (section "soldiering_calc") and
// SoldierWeights. A value that is not a decimal number reads as its key's default.
void LoadSoldieringWeights();
void SaveSoldieringWeights();
