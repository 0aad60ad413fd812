/*
 * Maps card kinds to protocol names and module names through the one table kKinds. Every function
 * here indexes or walks that table, so its row order fixes the order in which kindsIn and
 * kindsJson list kinds.
 */
#include "card/card_kind.h"

#include <algorithm>

#include "text/trim.h"

namespace {

struct KindName {
  CardKind kind;
  const char* name;
  const char* module;
};

// Row i must hold the kind whose value is i, because cardKindName indexes the table by that value.
// Bank cards are the only kind whose module name differs from their own name.
const KindName kKinds[kCardKindCount] = {
    {CardKind::kIdCard, "idcard", "idcard"},
    {CardKind::kM1, "m1card", "m1card"},
    {CardKind::kCpuContact, "cpu-contact", "cpu-contact"},
    {CardKind::kCpuContactless, "cpu-contactless", "cpu-contactless"},
    {CardKind::kIso15693, "iso15693", "iso15693"},
    {CardKind::kBank, "bank", "other"},
};

}  // namespace

const char* cardKindName(CardKind kind) { return kKinds[static_cast<int>(kind)].name; }

std::vector<CardKind> kindsIn(KindSet set) {
  std::vector<CardKind> kinds;
  for (const KindName& k : kKinds) {
    if (hasKind(set, k.kind)) kinds.push_back(k.kind);
  }
  return kinds;
}

bool parseKinds(const std::string& list, KindSet& kinds, std::string& unknown) {
  // kinds is reset first. On an unknown name it keeps the kinds parsed before that name:
  // "idcard,foo" leaves kIdCard set and puts "foo" in unknown. A name given twice just sets the
  // same bit again.
  kinds = 0;
  for (const std::string& name : splitList(list)) {
    const KindName* found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                         [&](const KindName& k) { return name == k.name; });
    if (found == std::end(kKinds)) {
      unknown = name;
      return false;
    }
    kinds |= kindBit(found->kind);
  }
  return true;
}

KindSet kindsOfModules(const std::vector<std::string>& modules) {
  KindSet kinds = 0;
  for (const KindName& k : kKinds) {
    if (std::find(modules.begin(), modules.end(), k.module) != modules.end()) kinds |= kindBit(k.kind);
  }
  return kinds;
}

std::string kindsJson(KindSet set) {
  std::string json = "[";
  for (CardKind kind : kindsIn(set)) {
    // A size above 1 means a name is already in, so each name but the first gets a comma before
    // it. An empty set gives "[]".
    if (json.size() > 1) json += ",";
    json += std::string("\"") + cardKindName(kind) + "\"";
  }
  return json + "]";
}
