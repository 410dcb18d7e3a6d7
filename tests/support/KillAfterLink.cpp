// Preloaded into a test's child process: ends the process with SIGKILL
// right after its n-th successful link(2), n from KILL_AFTER_LINK. Used to
// stop a maker between the names it gives the databases it made.

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" int link(const char* from, const char* to)
{
    using Link = int (*)(const char*, const char*);
    static const Link real = reinterpret_cast<Link>(dlsym(RTLD_NEXT, "link"));
    static int linked = 0;
    const int result = real(from, to);
    const char* n = getenv("KILL_AFTER_LINK");
    if (result == 0 && n && ++linked == atoi(n))
        raise(SIGKILL);
    return result;
}
