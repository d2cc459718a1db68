// Prints the bytes statvfs reports as available to unprivileged users in a folder, the
// figure the Windows free-space query is compared with.
#include <sys/statvfs.h>

#include <cstdio>

int main(int argc, char **argv)
{
    struct statvfs info {};
    if (argc != 2 || statvfs(argv[1], &info) != 0) {
        std::fprintf(stderr, "usage: statvfs_free <folder>\n");
        return 1;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(info.f_bavail) * info.f_frsize);
    return 0;
}
