#include "card/envelope.h"

#include "card/json_text.h"

std::string buildResponse(const std::string& action, int code, const std::string& info,
                          const std::string& result, const std::string& tag, int more) {
  const std::string name = jsonEscape(action);
  std::string out = "{\"_act\":\"" + name + "\",";
  if (!tag.empty()) out += "\"_tflag\":" + tag + ",";
  out += "\"code\":" + std::to_string(code) + ",";
  out += "\"info\":\"" + jsonEscape(info) + "\",";
  out += "\"functionName\":\"" + name + "\"";
  if (!result.empty()) {
    std::string data = result;
    std::size_t close = data.rfind('}');
    if (more >= 0 && close != std::string::npos) {
      data.insert(close, ",\"_more\":" + std::to_string(more));
    }
    out += ",\"retData\":" + data;
  }
  out += "}";
  return out;
}
