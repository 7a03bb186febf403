// An orb_main that ignores its arguments and returns 0 at once.
int orb_main(int, char**) { return 0; }
