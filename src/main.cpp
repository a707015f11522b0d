// The corvane executable: everything happens in cmd::Execute.
#include "cmd/root.h"
#include "platform/core_dump.h"
#include "platform/exit.h"

int main(int argc, char** argv) {
  corvane::platform::DisableCoreDumps();
  corvane::platform::EndProcess(corvane::cmd::Execute(argc, argv));
}
