// The kinds of card a page can watch for, by the names the protocol uses,
// and sets of them.
#pragma once

#include <string>
#include <vector>

enum class CardKind { kIdCard, kM1, kCpuContact, kCpuContactless, kIso15693, kBank };

constexpr int kCardKindCount = 6;

// A set of kinds, one bit per kind (bit = 1 << kind).
using KindSet = unsigned;

inline KindSet kindBit(CardKind kind) { return 1u << static_cast<int>(kind); }
inline bool hasKind(KindSet set, CardKind kind) { return (set & kindBit(kind)) != 0; }

// "idcard", "m1card", "cpu-contact", "cpu-contactless", "iso15693", "bank".
const char* cardKindName(CardKind kind);

// Every kind in the set, in the order above.
std::vector<CardKind> kindsIn(KindSet set);

// The kinds of a comma-separated list (blanks around names ignored). False,
// with the offending name in `unknown`, when a name is not a kind.
bool parseKinds(const std::string& list, KindSet& kinds, std::string& unknown);

// The kinds whose module is enabled: each kind is its module's name, but
// bank cards belong to the "other" module.
KindSet kindsOfModules(const std::vector<std::string>& modules);

// ["idcard","m1card"]: the set as a JSON array of names.
std::string kindsJson(KindSet set);
