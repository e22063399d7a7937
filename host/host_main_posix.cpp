/*
 * Hands the arguments, without the program name, to RiplhostMain.
 */
#include "host_platform.h"

int main(int argc, char** argv)
{
    return RiplhostMain(std::vector<std::string>(argv + 1, argv + argc));
}
