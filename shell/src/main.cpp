/*
 * Hands control to tolvaris::run and exits with 0 once it returns.
 */
#include "lib/run.h"

int main() { tolvaris::run(); }
