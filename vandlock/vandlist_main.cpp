/*
 * Runs vandlist on the arguments after the program name, using the standard streams.
 */
#include <iostream>
#include <string>
#include <vector>

#include "vandlist.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunVandlist(args, std::cout, std::cerr);
}
