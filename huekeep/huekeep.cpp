// Placeholder entry until the palette tool arrives.
#include <cstdio>

int main() {
  std::fputs("huekeep: not built yet\n", stderr);
  return 1;
}
