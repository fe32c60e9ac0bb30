// The other library defining Clash() (see clash_a.cpp).
inline int Shared() {
  return 1;
}
int Clash() {
  return Shared() + 1;
}
