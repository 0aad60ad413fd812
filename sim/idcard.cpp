// Identity card: find, read, decode the holder record and the photo.
#include <cstring>

#include "bmp_photo.h"
#include "idcard_record.h"
#include "sim_state.h"

using sim::Reader;

static_assert(sim::kPhotoFileSize <= KELBO_IDCARD_PHOTO_SIZE, "the photo fits the caller's buffer");

namespace {

int readCard(Reader& r, int mode) {
  if (mode != 1 && mode != 6) return KELBO_ERR_PARAM;
  const int ready = sim::cardReady(r, SIM_CARD_IDCARD);
  if (ready != KELBO_OK) return ready;
  if (!r.sessions.idSelected) return KELBO_ERR_NOT_ACTIVATED;
  r.sessions.idReadMode = mode;
  return KELBO_OK;
}

// The decoding calls work on what the last read fetched.
int readDone(const Reader& r) {
  if (!r.portOpen) return KELBO_ERR_PORT_CLOSED;
  if (!r.deck.present[SIM_CARD_IDCARD]) return KELBO_ERR_NO_CARD;
  if (r.sessions.idReadMode == 0) return KELBO_ERR_NOT_ACTIVATED;
  return KELBO_OK;
}

}  // namespace

int KELBO_CALL ZRD_Authenticate(void) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    const int ready = sim::cardReady(r, SIM_CARD_IDCARD);
    if (ready != KELBO_OK) return ready;
    r.sessions.idSelected = true;
    r.sessions.idReadMode = 0;
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_ReadContent(int mode) {
  return sim::runEntry(__func__, [&](Reader& r) -> int { return readCard(r, mode); });
}

// Reads like ZRD_ReadContent; the simulated reader writes no files.
int KELBO_CALL ZRD_ReadContentPath(const char* directory, int mode) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (directory == nullptr) return KELBO_ERR_PARAM;
    return readCard(r, mode);
  });
}

// Charset of the decoded texts: 1 or 2 are accepted and remembered; the
// simulated reader writes UTF-8 either way.
int KELBO_CALL ZRD_SetIDCardInfo(int charset) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    if (charset != 1 && charset != 2) return KELBO_ERR_PARAM;
    r.idCharset = charset;
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_DecodeIDCardInfo(char* record, int charset) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    (void)charset;  // texts are UTF-8 whatever the caller asks
    if (record == nullptr) return KELBO_ERR_PARAM;
    const int ready = readDone(r);
    if (ready != KELBO_OK) return ready;
    const sim::IdCard& card = r.deck.idCard;
    sim::writeIdCardRecord(card, r.sessions.idReadMode == 6 && card.hasFingerprints, record);
    return KELBO_OK;
  });
}

int KELBO_CALL ZRD_DecodeIDCardPhoto(unsigned char* photo, int format) {
  return sim::runEntry(__func__, [&](Reader& r) -> int {
    (void)format;  // there is one format: BMP
    if (photo == nullptr) return KELBO_ERR_PARAM;
    const int ready = readDone(r);
    if (ready != KELBO_OK) return ready;
    const sim::Bytes& bmp = r.deck.idCard.photo;
    if (bmp.size() != static_cast<std::size_t>(sim::kPhotoFileSize)) return KELBO_ERR_NO_DATA;
    std::memcpy(photo, bmp.data(), bmp.size());
    std::memset(photo + bmp.size(), 0, KELBO_IDCARD_PHOTO_SIZE - bmp.size());
    return KELBO_OK;
  });
}

// Texts are UTF-8 on both sides here, so converting is copying; `direction`
// (0 or 1) is checked and otherwise has no effect.
int KELBO_CALL ZRD_StringConverter(const char* input, char* output, int capacity,
                                   int direction) {
  return sim::runEntry(__func__, [&](Reader&) -> int {
    if (input == nullptr || output == nullptr || capacity <= 0) return KELBO_ERR_PARAM;
    if (direction != 0 && direction != 1) return KELBO_ERR_PARAM;
    const std::size_t n = std::strlen(input);
    if (n >= static_cast<std::size_t>(capacity)) return KELBO_ERR_PARAM;
    std::memcpy(output, input, n + 1);
    return KELBO_OK;
  });
}
