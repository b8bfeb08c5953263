/* Multiplies by seven, so a caller can check the result: 3 gives 21. */
int tavik_probe(int x) { return x * 7; }
