// Start-up and the application pass (filled in as the subsystems land).
int orb_main(int, char**) { return 0; }
