/*
 * Process entry; passes the arguments to the server and returns its status.
 */
#include "server.h"

int main(int argc, char** argv) { return vdserver::server_main(argc, argv); }
