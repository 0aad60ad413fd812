// The reader profile: a sectioned "key = value" file that says which cards
// lie on the simulated reader and what they hold. reader-sim.conf.example
// documents every key.
#pragma once

#include <string>

#include "deck.h"

namespace sim {

constexpr const char* kProfileFileName = "reader-sim.conf";

// Applies the profile at `path` over `deck` (normally the default deck).
// Unknown sections and keys are ignored; a value that does not fit its key
// leaves that part of the deck as it was. False when the file cannot be read.
bool applyProfile(const std::string& path, Deck* deck);

// Which cards lie on the reader by the profile's [cards] section alone (a
// card it does not name is there, as in the default deck). False when the
// file cannot be read.
bool cardsFromProfile(const std::string& path, CardPresence* present);

// reader-sim.conf beside the library when that file exists, else empty.
std::string defaultProfilePath();
// reader-sim.conf beside the library, whether it exists or not; empty when
// the library's directory is unknown.
std::string profilePathBesideLibrary();

// The deck a profile path describes: the default deck, with the profile
// applied when `path` is not empty. False when the file cannot be read.
bool deckFromProfile(const std::string& path, Deck* deck);

// The deck the reader starts with: the profile at `path`, or the default deck
// when that file cannot be read.
Deck startingDeck(const std::string& path);

}  // namespace sim
