/*
 * Passes the process arguments to run_program and returns its exit status.
 */
#include "main/main.hpp"

int main(int argc, char** argv) { return vx::app::run_program(argc, argv); }
