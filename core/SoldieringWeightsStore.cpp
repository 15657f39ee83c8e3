#include "core/SoldieringWeightsStore.h"

#include "core/Globals.h"
#include "core/IniReader.h"
#include "core/NumberText.h"

namespace {

struct WeightKey {
    const char* key;
    double SoldierWeightRecord::*field;
    double defaultValue;
};

constexpr WeightKey kWeightKeys[] = {
    {"total_damage", &SoldierWeightRecord::TotalDamage, 1},
    {"respawns", &SoldierWeightRecord::Respawns, -1},
    {"heals", &SoldierWeightRecord::Heals, -1},
    {"ammo_adds", &SoldierWeightRecord::AmmoAdds, -1},
    {"accuracy", &SoldierWeightRecord::Accuracy, 1},
    {"friendly_fire_factor", &SoldierWeightRecord::FriendlyFireFactor, -1},
};

const QString kSection = QStringLiteral("soldiering_calc");

}  // namespace

void LoadSoldieringWeights()
{
    for (const WeightKey& weight : kWeightKeys) {
        const QString text = ReadIni(kSection, QLatin1String(weight.key), NumberText::format(weight.defaultValue));
        SoldierWeights.*weight.field = NumberText::parseDecimal(text).value_or(weight.defaultValue);
    }
}

std::optional<QString> SaveSoldieringWeights()
{
    // One write, so that the scoring never meets a mix of old and new weights.
    std::vector<IniFile::Entry> entries;
    for (const WeightKey& weight : kWeightKeys)
        entries.push_back({QLatin1String(weight.key), NumberText::format(SoldierWeights.*weight.field)});
    return WriteIniKeys(kSection, entries);
}
