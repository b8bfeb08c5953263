// A program for the identity's library search to look at; never run.
int main(void) { return 0; }
