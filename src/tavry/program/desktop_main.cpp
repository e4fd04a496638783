/*
 * Hands the process's arguments to tavry::Main and returns its result.
 */
#include "tavry/shell/entry.h"

int main(int argc, char** argv) { return tavry::Main(argc, argv); }
