/*
 * Sorts a market name into one kind by its text alone, against fixed tables of weapon and faction
 * names. itemKind strips the leading markers, splits the rest at the first separator, then tries
 * the rules in a fixed order in which the first match wins: star, weapon, container, sticker,
 * agent. itemKindName turns the result into its display text. Nothing is stored between calls.
 */
#include "item_kind.h"

#include <algorithm>
#include <iterator>

namespace skinprofit {

namespace {

// The weapons of each class as their market names begin ("AK-47 | Redline (Field-Tested)").
constexpr std::string_view kRifles[] = {"AK-47", "M4A4",   "M4A1-S", "AWP",     "FAMAS", "Galil AR",
                                        "AUG",   "SG 553", "SSG 08", "SCAR-20", "G3SG1"};
constexpr std::string_view kPistols[] = {"Glock-18",      "USP-S",      "P2000",     "P250",
                                         "Five-SeveN",    "Tec-9",      "CZ75-Auto", "Desert Eagle",
                                         "Dual Berettas", "R8 Revolver"};
constexpr std::string_view kSmgs[] = {"MAC-10", "MP9", "MP7", "MP5-SD", "UMP-45", "P90", "PP-Bizon"};
constexpr std::string_view kHeavy[] = {"Nova", "XM1014", "Sawed-Off", "MAG-7", "M249", "Negev"};

// An agent's name ends in its faction: "Sir Bloody Miami Darryl | The Professionals".
constexpr std::string_view kAgentFactions[] = {
    "The Professionals",
    "SWAT",
    "FBI",
    "FBI SWAT",
    "FBI Sniper",
    "FBI HRT",
    "SEAL Frogman",
    "NSWC SEAL",
    "Sabre",
    "Sabre Footsoldier",
    "Phoenix",
    "Elite Crew",
    "Guerrilla Warfare",
    "KSK",
    "SAS",
    "NZSAS",
    "USAF TACP",
    "TACP Cavalry",
    "Brazilian 1st Battalion",
    "Gendarmerie Nationale",
    "SEAL Team 6",
    "Ground Rebel",
};

// The markers and the separator include their spaces, so cutting one by its size() leaves the next
// word at the front. The sizes are in bytes, not characters.
constexpr std::string_view kStar = "★ ";
constexpr std::string_view kStatTrak = "StatTrak™ ";
constexpr std::string_view kSouvenir = "Souvenir ";
constexpr std::string_view kSeparator = " | ";

// Compares the whole name, exactly and with case: "AK-47" is found, "AK-47 " or "ak-47" is not.
bool isOneOf(std::string_view name, const auto& list) {
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// The size test comes first because the index of the byte before the word would wrap around if the
// name were no longer than the word. "Clutch Case" passes, "Case" alone does not.
bool endsWithWord(std::string_view name, std::string_view word) {
    return name.size() > word.size() && name.ends_with(word) && name[name.size() - word.size() - 1] == ' ';
}

}  // namespace

ItemKind itemKind(std::string_view name) {
    // The markers are cut in the order they stand in a name, star before StatTrak; the star is
    // remembered because it decides the kind below.
    const bool star = name.starts_with(kStar);
    if (star) name.remove_prefix(kStar.size());
    if (name.starts_with(kStatTrak)) name.remove_prefix(kStatTrak.size());
    if (name.starts_with(kSouvenir)) name.remove_prefix(kSouvenir.size());

    const std::size_t bar = name.find(kSeparator);
    // Without a separator bar is npos and head becomes the whole name, so "AK-47" alone still
    // counts as a rifle.
    const std::string_view head = name.substr(0, bar);
    if (star) {
        // Only knives and gloves carry the star; gloves are named so ("Sport Gloves", "Hand Wraps").
        return head.ends_with("Gloves") || head == "Hand Wraps" ? ItemKind::Gloves : ItemKind::Knife;
    }
    if (isOneOf(head, kRifles)) return ItemKind::Rifle;
    if (isOneOf(head, kPistols)) return ItemKind::Pistol;
    if (isOneOf(head, kSmgs)) return ItemKind::Smg;
    if (isOneOf(head, kHeavy)) return ItemKind::Heavy;
    if (bar == std::string_view::npos) {
        // "Clutch Case", "Sticker Capsule", "ESL One Cologne 2015 Cologne Souvenir Package".
        if (endsWithWord(name, "Case") || endsWithWord(name, "Capsule") || endsWithWord(name, "Package"))
            return ItemKind::Case;
        return ItemKind::Other;
    }
    if (head == "Sticker") return ItemKind::Sticker;
    // The text after the first separator must equal a faction in full. A separator was found by
    // this point, so the start of the substr lies within the name.
    if (isOneOf(name.substr(bar + kSeparator.size()), kAgentFactions)) return ItemKind::Agent;
    return ItemKind::Other;
}

std::string_view itemKindName(ItemKind kind) {
    switch (kind) {
        case ItemKind::Knife: return "刀";
        case ItemKind::Gloves: return "手套";
        case ItemKind::Rifle: return "步枪";
        case ItemKind::Pistol: return "手枪";
        case ItemKind::Smg: return "冲锋枪";
        case ItemKind::Heavy: return "重型武器";
        case ItemKind::Case: return "武器箱";
        case ItemKind::Sticker: return "印花";
        case ItemKind::Agent: return "探员";
        case ItemKind::Other: break;
    }
    // Reached by Other and by a value outside the enumerators. The switch has no default, so
    // compilers can warn when a new kind lacks a case.
    return "其他";
}

}  // namespace skinprofit
