// watchCards and unwatchCards: a page asks to be told when a card of the
// kinds it names is placed on the reader or taken off (CardWatch does the
// watching), and the prober's look at the reader.
#include <algorithm>
#include <cctype>
#include <string>

#include "card/action_support.h"
#include "card/card_reader_processor.h"
#include "log/logger.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kDefaultInterval{300};
// Shorter than the prober's pace would be a promise it does not keep.
constexpr milliseconds kShortestInterval = CardWatch::kShortestInterval;
// Above 5 s a page would seem not to notice a card at all.
constexpr milliseconds kLongestInterval{5000};
// How long the prober leaves the reader alone after a request that left a
// card session behind, so a page's find-authenticate-read sequence is never
// cut by a probe's activation while its requests follow each other.
constexpr milliseconds kSessionQuiet{3000};

bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The `interval` field: empty gives the default; false for anything but a
// whole number of milliseconds.
bool readInterval(const std::string& text, milliseconds& interval) {
  if (text.empty()) {
    interval = kDefaultInterval;
    return true;
  }
  if (!allDigits(text)) return false;
  // More than nine digits is beyond the longest interval anyway.
  const milliseconds asked{text.size() > 9 ? kLongestInterval.count() : std::stol(text)};
  interval = std::min(std::max(asked, kShortestInterval), kLongestInterval);
  return true;
}

}  // namespace

Outcome CardReaderProcessor::watchCards(const Request& request, const std::string& clientId) {
  const std::string kindList = request.field("kinds");
  const std::string intervalText = request.field("interval");
  if (!libraryLoaded()) return card::fail("未加载动态库");
  KindSet kinds = 0;
  std::string unknown;
  if (kindList.empty()) {
    kinds = kindsOfModules(capabilities_);
    if (kinds == 0) return card::fail("未启用可监视的卡片类型");
  } else if (!parseKinds(kindList, kinds, unknown)) {
    return card::fail("卡片类型参数错误", "{\"unknownKind\":" + jsonString(unknown) + "}");
  }
  milliseconds interval{0};
  if (!readInterval(intervalText, interval)) return card::fail("监视间隔参数错误");
  if (!portOpen()) return card::fail("端口未打开");
  watch_.watch(clientId, kinds, interval, request.tag());
  return card::ok("开始监视卡片成功", "{\"watching\":" + kindsJson(kinds) +
                                      ",\"interval\":" + std::to_string(interval.count()) + "}");
}

Outcome CardReaderProcessor::unwatchCards(const Request&, const std::string& clientId) {
  watch_.unwatch(clientId);
  return card::ok("停止监视卡片成功", "{\"watching\":[]}");
}

bool CardReaderProcessor::portOpen() {
  MutexLock lock(readerMutex_);
  return portOpen_;
}

std::optional<Presence> CardReaderProcessor::probeForWatch(CardKind kind) {
  {
    MutexLock lock(readerMutex_);
    if (!libraryLoaded() || !portOpen_) return std::nullopt;
    if (std::chrono::steady_clock::now() - lastSessionUse_ >= kSessionQuiet)
      return probeCard(sdk_, kind);
  }
  Logger& log = Logger::instance();
  if (log.enabled(LogLevel::DEBUG))
    log.debug(std::string("Card probe of ") + cardKindName(kind) + " held off: a page is using a card");
  return std::nullopt;
}
