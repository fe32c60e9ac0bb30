// One of two libraries that define the same global function: the symbol
// check must name it. The inline function both also define is no clash.
inline int Shared() {
  return 1;
}
int Clash() {
  return Shared();
}
