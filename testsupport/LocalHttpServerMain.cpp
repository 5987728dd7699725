// local_http_server <folder>: serves the files of a host folder on
// 127.0.0.1, printing "port <n>" once it listens, until it is ended.
#include <chrono>
#include <iostream>
#include <thread>

#include "testsupport/LocalHttpServer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: local_http_server <folder>\n";
    return 2;
  }
  testsupport::LocalHttpServer server;
  server.serveFolder(argv[1]);
  std::cout << "port " << server.port() << std::endl;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
