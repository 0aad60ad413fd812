// The four service commands of the command line: each runs one operation on
// a temporary manager, prints its result line and gives the exit code.
#pragma once

int runInstallCommand();
int runUninstallCommand();
int runStartCommand();
int runStopCommand();
