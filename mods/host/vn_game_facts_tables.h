// The fixed tables behind the effect and power names, generated at build time
// from tools/data/mod_game_facts.txt so the text is typed once.
#pragma once

inline constexpr int kVnGunEffects = 21;
inline constexpr int kVnArmorEffects = 16;
inline constexpr int kVnPowers = 20;

extern const char* const kVnGunEffectNames[kVnGunEffects];
extern const unsigned char kVnGunEffectGroups[kVnGunEffects];
extern const char* const kVnArmorEffectNames[kVnArmorEffects];
extern const unsigned char kVnArmorEffectGroups[kVnArmorEffects];
extern const char* const kVnPowerTags[kVnPowers];
