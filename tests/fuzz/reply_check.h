// The check every reply of the dispatch target goes through.
#pragma once

#include <string>

// Aborts, printing the reply, unless it is valid UTF-8 and a JSON object in
// the envelope's shape ("_act", "code", "info").
void checkReply(const std::string& reply);
