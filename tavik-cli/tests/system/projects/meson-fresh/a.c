/* g builds on f: g(2) is 2 * 3 + 1 = 7. */
int f(int x) { return x * 3; }
int g(int x) { return f(x) + 1; }
