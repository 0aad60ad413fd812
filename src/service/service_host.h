// The side of the program that talks to the service control manager while it
// runs as a service: the dispatcher hand-over and the service entry point.
// ServiceManager::runAsDaemon() is the way in (service_host.cpp).
#pragma once

#include <string>

// The name in the dispatcher table; the service entry point replaces it by
// the name the dispatcher passes.
extern std::string g_serviceName;

// The service entry point in the dispatcher table, run on the dispatcher's
// thread for the service.
void serviceMain(unsigned long argc, char** argv);
