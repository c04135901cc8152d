// Preloaded into velquin-check-connection by its test: every name lookup waits for ever, as with
// a name server that never answers. No name is ever looked up, so no query leaves the machine.
#include <netdb.h>
#include <unistd.h>

extern "C" int getaddrinfo(const char *, const char *, const addrinfo *, addrinfo **)
{
    for (;;)
        pause();
}
