/*
 * Fixes how an item's market name is sorted into a kind, and that the kinds can be told apart by
 * their display names. The first test runs a table of full names with their expected kinds,
 * including near misses that must fall through to Other. The second walks the list of all kinds
 * and collects their names in a set.
 */
#include "item_kind.h"

#include <gtest/gtest.h>

#include <set>

namespace skinprofit {
namespace {

// The rows show what the decision depends on. A star leads to Knife or Gloves by the words after
// it, and StatTrak or Souvenir in front of a weapon does not change its kind. Weapon names must
// match whole and in their letter case: "AK-47" is a Rifle, "AK-470" and "ak-47" are Other.
// "Clutch Case" is a Case, but "Clutch Case Key" and the bare word "Case" are not.
TEST(ItemKind, FromRealMarketNames) {
    struct Case {
        const char* name;
        ItemKind kind;
    } cases[] = {
        {"★ Karambit | Doppler (Factory New)", ItemKind::Knife},
        {"★ StatTrak™ Butterfly Knife | Fade (Minimal Wear)", ItemKind::Knife},
        {"★ Shadow Daggers", ItemKind::Knife},  // a vanilla knife has no finish
        {"★ Sport Gloves | Pandora's Box (Field-Tested)", ItemKind::Gloves},
        {"★ Hand Wraps | Cobalt Skulls (Well-Worn)", ItemKind::Gloves},
        {"★ Broken Fang Gloves | Jade (Battle-Scarred)", ItemKind::Gloves},
        {"AK-47 | Redline (Field-Tested)", ItemKind::Rifle},
        {"StatTrak™ M4A1-S | Printstream (Minimal Wear)", ItemKind::Rifle},
        {"Souvenir AWP | Dragon Lore (Field-Tested)", ItemKind::Rifle},
        {"SSG 08 | Blood in the Water (Factory New)", ItemKind::Rifle},
        {"USP-S | Kill Confirmed (Minimal Wear)", ItemKind::Pistol},
        {"Desert Eagle | Blaze (Factory New)", ItemKind::Pistol},
        {"StatTrak™ Glock-18 | Fade (Factory New)", ItemKind::Pistol},
        {"P90 | Deathgaze (Battle-Scarred)", ItemKind::Smg},
        {"MP5-SD | Lab Rats (Minimal Wear)", ItemKind::Smg},
        {"Souvenir Nova | Predator (Field-Tested)", ItemKind::Heavy},
        {"M249 | Aztec (Field-Tested)", ItemKind::Heavy},
        {"Clutch Case", ItemKind::Case},
        {"Operation Breakout Weapon Case", ItemKind::Case},
        {"Paris 2023 Legends Sticker Capsule", ItemKind::Case},
        {"ESL One Cologne 2015 Cologne Souvenir Package", ItemKind::Case},
        {"Sticker | Tyloo | 2020 RMR", ItemKind::Sticker},
        {"Sticker | s1mple (Gold) | Paris 2023", ItemKind::Sticker},
        {"Number K | The Professionals", ItemKind::Agent},
        {"Cmdr. Mae 'Dead Cold' Jamison | SWAT", ItemKind::Agent},
        {"Special Agent Ava | FBI", ItemKind::Agent},
        {"Sealed Graffiti | Lambda (Dust Brown)", ItemKind::Other},
        {"Patch | Metal Skill Group Emblem", ItemKind::Other},
        {"Music Kit | Daniel Sadowski, Crimson Assault", ItemKind::Other},
        {"Clutch Case Key", ItemKind::Other},
        {"Zeus x27 | Olympus (Factory New)", ItemKind::Other},
        {"", ItemKind::Other},
        {"Case", ItemKind::Other},
        {"AK-47", ItemKind::Rifle},
        {"AK-470 | Redline (Field-Tested)", ItemKind::Other},
        {"ak-47 | Redline (Field-Tested)", ItemKind::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(itemKind(c.name), c.kind) << c.name;
}

TEST(ItemKind, EveryKindHasItsOwnName) {
    // The set compares the text of the views, so two kinds sharing a name collapse into one entry
    // and the size check below fails.
    std::set<std::string_view> names;
    // A kind left out of kItemKinds is not checked here, so the list has to grow along with the
    // enum.
    for (ItemKind kind : kItemKinds) names.insert(itemKindName(kind));
    EXPECT_EQ(names.size(), std::size(kItemKinds));
    EXPECT_EQ(itemKindName(ItemKind::Knife), "刀");
    EXPECT_EQ(itemKindName(ItemKind::Other), "其他");
}

}  // namespace
}  // namespace skinprofit
