// The failure path of the fuzz targets' own checks.
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

}  // namespace fuzz
