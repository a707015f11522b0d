// The corvane executable: everything happens in cmd::Execute.
#include "cmd/root.h"
#include "platform/core_dump.h"
#include "platform/exit.h"
#include "platform/memory.h"

int main(int argc, char** argv) {
  corvane::platform::DisableCoreDumps();
  // Before any thread starts: the worker and the helpers that re-indent a large reply would each
  // take a heap's address space, which a memory limit leaves for the reply.
  corvane::platform::ShareOneHeap();
  corvane::platform::EndProcess(corvane::cmd::Execute(argc, argv));
}
