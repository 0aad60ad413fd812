// A WebSocketServer on 127.0.0.1 that echoes every text message, for tests
// with client libraries written elsewhere. Prints "port N" once listening
// (port 0, the default, picks a free one) and stops when its standard input
// closes.
//
//   interop_echo_server [port]
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "log/logger.h"
#include "net/websocket_server.h"

int main(int argc, char** argv) {
  LoggerConfig quiet;
  quiet.console_output = false;
  quiet.file_output = false;
  Logger::instance().initialize(quiet);

  int port = argc > 1 ? std::stoi(argv[1]) : 0;
  WebSocketServer server("127.0.0.1", port);
  server.setMessageHandler([](const std::string&, const std::string& message) { return message; });
  if (!server.start()) return 1;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server.boundPort() == 0) {
    if (!server.isRunning() || std::chrono::steady_clock::now() > deadline) {
      std::cerr << "echo server did not start listening" << std::endl;
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::cout << "port " << server.boundPort() << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.stop();
  return 0;
}
