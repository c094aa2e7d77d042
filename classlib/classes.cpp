/*
 * Releases owned components newest first, and rounds scaled integers.
 */
#include "classlib/classes.h"

TComponent::~TComponent() {
  while (!owned_.empty()) owned_.pop_back();
}

int MulDiv(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  const long long half = c / 2;
  // For -5 * 1 / 2, half is 1: -6 / 2 gives -3.
  const long long rounded =
      (product >= 0) == (c > 0) ? product + (c > 0 ? half : -half) : product - (c > 0 ? half : -half);
  return static_cast<int>(rounded / c);
}
