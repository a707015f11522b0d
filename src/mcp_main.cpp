// The corvane-mcp executable: everything happens in mcp::Main.
#include "mcp/server.h"
#include "platform/core_dump.h"
#include "platform/exit.h"

int main(int argc, char** argv) {
  corvane::platform::DisableCoreDumps();
  corvane::platform::EndProcess(corvane::mcp::Main(argc, argv));
}
