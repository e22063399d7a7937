#include "host_platform.h"

#include <windows.h>
#include <shellapi.h>

#include "text_conversion.h"

// The command line as the system holds it (UTF-16), so that any name reaches the host whole.
int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv)
        return 1;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(riplhost::WideToUtf8(argv[i]));
    LocalFree(argv);
    return RiplhostMain(std::move(args));
}
