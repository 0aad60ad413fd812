// What a log line never holds of a message, a request or a reply: the value
// of `key` (M1 keys, the PIN of the memory-card actions) and the card
// holder's data. Only the logged copy is masked; the message itself goes
// out unchanged.
#pragma once

#include <string>

// Each member below has its value replaced, whatever the message around it:
//   "key", "track1", "track2", "track3", "validThru", "birth",
//   "ethnic_group", "emergencyPhone", "medicalHistory"  -> "***"
//   "idNumber", "bankNumber", "socialSecurityNumber"    -> the first 6 and
//       last 4 characters kept, the middle '*' ("620000******0005"); a value
//       shorter than 16 or holding anything but ASCII letters and digits
//       -> "***"
//   "name", "address", "emergencyContact"              -> "<N chars>"; a
//       number stays (the block address of an M1 or tag reply)
//   "photoBase64", "fingerprint"                       -> "<N bytes>", the
//       decoded size; a value that is not Base64 -> "***"
// A value that cannot be measured (an object or array, a string that never
// closes) is "***" in every form. A name not followed by a colon (a value,
// say) is left alone. Linear time.
std::string maskSecrets(const std::string& message);
