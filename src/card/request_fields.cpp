#include "card/request_fields.h"

#include <cstring>

#include "card/json_text.h"

RequestField readRequestField(const std::string& request, const std::string& key) {
  RequestField field;
  const std::string pattern = "\"" + key + "\":";
  std::size_t pos = request.find(pattern);
  if (pos == std::string::npos) return field;
  pos += pattern.size();
  while (pos < request.size() && (request[pos] == ' ' || request[pos] == '\t')) ++pos;
  if (pos >= request.size()) return field;

  if (request[pos] == '"') {
    // Escapes are not interpreted: an escaped quote ends the value.
    std::size_t end = request.find('"', pos + 1);
    if (end == std::string::npos) return field;
    field.text = request.substr(pos + 1, end - pos - 1);
    field.quoted = true;
    return field;
  }
  std::size_t end = pos;
  while (end < request.size() && std::strchr("0123456789.-", request[end]) != nullptr &&
         request[end] != '\0') {
    ++end;
  }
  field.text = request.substr(pos, end - pos);
  return field;
}

std::string getRequestField(const std::string& request, const std::string& key) {
  return readRequestField(request, key).text;
}

std::string echoNumericSlot(const RequestField& field) {
  // A number text goes back bare even when it came quoted: pages written
  // against `"addr":"4"` read `"address":4`, as they always have.
  if (isJsonNumber(field.text) && jsonNumberIsFinite(field.text)) return field.text;
  return jsonString(field.text);
}

std::string echoTag(const RequestField& field) {
  if (field.text.empty()) return std::string();
  return echoNumericSlot(field);
}
