// The response envelope every reply is built with, and what an action puts
// in it.
#pragma once

#include <string>

// An action's answer: all of its reply but the action name and the tag,
// which the dispatcher adds when it builds the envelope.
struct Outcome {
  int code = 0;
  std::string info;
  std::string result;  // JSON text for retData; empty for none
  int more = -1;       // >= 0: retData carries "_more"
};

// {"_act":A,"_tflag":T,"code":C,"info":I,"functionName":A,"retData":R}
// `_tflag` is left out when `tag` is empty and `retData` when `result` is.
// `tag` and `result` are JSON already and go in as they stand; `action` and
// `info` are escaped (our own texts pass unchanged). With more >= 0, retData
// is written with `,"_more":<more>` before its last `}` (none: as it is).
std::string buildResponse(const std::string& action, int code, const std::string& info,
                          const std::string& result, const std::string& tag, int more);
