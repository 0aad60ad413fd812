/*
 * Builds every reply envelope as JSON text: action and info are escaped, while tag and result are
 * inserted as they are. When more is 0 or above, "_more" is spliced into the result object.
 */
#include "card/envelope.h"

#include "card/json_text.h"

namespace {

// retData, with `_more` written in as the last member of the result object.
void appendResult(std::string& out, const std::string& result, int more) {
  // The splice goes before the last '}' of the result. For example, {"a":1} with more 0 becomes
  // {"a":1,"_more":0}. If more is negative, or the result has no '}', the result is appended
  // unchanged.
  const std::size_t close = more >= 0 ? result.rfind('}') : std::string::npos;
  if (close == std::string::npos) {
    out += result;
    return;
  }
  out.append(result, 0, close);
  out += ",\"_more\":" + std::to_string(more);
  out.append(result, close, std::string::npos);
}

}  // namespace

std::string buildResponse(const std::string& action, int code, const std::string& info,
                          const std::string& result, const std::string& tag, int more) {
  const std::string name = jsonEscape(action);
  std::string out = "{\"_act\":\"" + name + "\",";
  if (!tag.empty()) out += "\"_tflag\":" + tag + ",";
  out += "\"code\":" + std::to_string(code) + ",";
  out += "\"info\":\"" + jsonEscape(info) + "\",";
  out += "\"functionName\":\"" + name + "\"";
  if (!result.empty()) {
    out += ",\"retData\":";
    appendResult(out, result, more);
  }
  out += "}";
  return out;
}
