// The kind of a Counter-Strike item, read from its market hash name (the English name that Steam
// and BUFF both use), for the report's view of the holding by kind.
#pragma once

#include <string_view>

namespace skinprofit {

enum class ItemKind { Knife, Gloves, Rifle, Pistol, Smg, Heavy, Case, Sticker, Agent, Other };

// Every kind, in the order the report lists them.
inline constexpr ItemKind kItemKinds[] = {
    ItemKind::Knife, ItemKind::Gloves, ItemKind::Rifle,   ItemKind::Pistol, ItemKind::Smg,
    ItemKind::Heavy, ItemKind::Case,   ItemKind::Sticker, ItemKind::Agent,  ItemKind::Other};

// "★ StatTrak™ Karambit | Doppler (Factory New)" is a knife, "Souvenir AWP | Dragon Lore (Field-Tested)"
// a rifle, "Clutch Case" a case, "Sticker | Tyloo | 2020 RMR" a sticker, "Number K | The Professionals"
// an agent. A name that fits no rule (keys, graffiti, patches, music kits, pins, an empty name) is
// Other: the kinds are a summary, and an unknown item must not pass for a weapon.
ItemKind itemKind(std::string_view marketHashName);

// The kind's Chinese name as the report shows it: "刀", "手套", "步枪", ...
std::string_view itemKindName(ItemKind kind);

}  // namespace skinprofit
