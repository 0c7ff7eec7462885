#include "app/run.h"

// The process's entry: everything happens in run(), which never returns.
int main() { tolvany::app::run(); }
