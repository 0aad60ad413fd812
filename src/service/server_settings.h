// The server's limits and admission rules taken from the settings, the
// start-up warnings about who can reach the reader, and the reader's
// capabilities that the welcome lists.
#pragma once

#include <string>
#include <vector>

#include "config/service_config.h"
#include "net/server_options.h"

// Frames are capped at kMaxFrameSizeCeiling; the handshake must be complete
// within 10 s and a started frame within 30 s, both shortened by a smaller
// connection_timeout.
ServerOptions serverOptionsFrom(const ServiceConfig& config);

// The WARNING and ERROR lines a start owes the administrator about access:
// an open policy (`*` or `null` in allowed_origins), entries of allowed_origins
// or allowed_hosts that match nothing, a frame size above the cap,
// TLS asked for but not built in.
struct AccessNotes {
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
};
AccessNotes accessNotesFor(const ServiceConfig& config, const ServerOptions& options);

// The answer to a plain "GET /": what runs here, whether the reader's
// library is loaded, and the address pages connect to.
std::string statusReport(const ServiceConfig& config, bool readerLibraryLoaded);

// The names of the enabled modules, in the order the welcome lists them.
std::vector<std::string> capabilityList(const ServiceConfig& config);
