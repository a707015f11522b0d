// The corvane-mcp executable: everything happens in mcp::Main.
#include "mcp/server.h"

int main(int argc, char** argv) { return corvane::mcp::Main(argc, argv); }
