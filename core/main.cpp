// Entry point of orbbench: start-up, the window loop and shutdown are orb_main, in
// window/sdl2_start.cpp; the application pass it runs every 6 ms is in core/app_entry.cpp.
int orb_main(int argc, char** argv);
int main(int argc, char** argv) { return orb_main(argc, argv); }
