// The corvane executable: everything happens in cmd::Execute.
#include "cmd/root.h"

int main(int argc, char** argv) { return corvane::cmd::Execute(argc, argv); }
