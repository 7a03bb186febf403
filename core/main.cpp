// Entry point of orbbench: start-up, the window loop and shutdown live in app_entry.
int orb_main(int argc, char** argv);
int main(int argc, char** argv) { return orb_main(argc, argv); }
