// The response envelope every reply is built with.
#pragma once

#include <string>

// {"_act":A,"_tflag":T,"code":C,"info":I,"functionName":A,"retData":R}
// `_tflag` is left out when `tag` is empty and `retData` when `result` is.
// `tag` and `result` are JSON already and go in as they stand; `action` and
// `info` are escaped (our own texts pass unchanged). With more >= 0,
// `,"_more":<more>` goes before the last `}` of the result.
std::string buildResponse(const std::string& action, int code, const std::string& info,
                          const std::string& result, const std::string& tag, int more);
