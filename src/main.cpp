#include <cstdio>

// Placeholder entry point: prints the version until the application object exists.
int main()
{
    std::printf("Zendrix %s\n", ZENDRIX_VERSION_TEXT);
    return 0;
}
