/*
 * Program entry point; all startup work is handed to the app layer.
 */
#include "app/startup.hpp"

int main(int argc, char** argv) { return vanoku::app::run(argc, argv); }
