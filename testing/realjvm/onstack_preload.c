// Preloaded, with the stack library, into the 32-bit Wine loader only. HotSpot's
// handlers for the fault signals run on the faulting thread's stack; on i386 a
// Windows access violation handled after the VM is up then kills the process. Run
// on the signal stack Wine gives every thread, they pass such faults on to Wine.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stddef.h>

typedef int (*SigactionFunction)(int, const struct sigaction*, struct sigaction*);

int sigaction(int signal, const struct sigaction* action, struct sigaction* old) {
  static SigactionFunction real;
  if (!real) real = (SigactionFunction)dlsym(RTLD_NEXT, "sigaction");
  if (action == NULL ||
      (signal != SIGSEGV && signal != SIGILL && signal != SIGBUS && signal != SIGFPE)) {
    return real(signal, action, old);
  }
  struct sigaction changed = *action;
  changed.sa_flags |= SA_ONSTACK;
  return real(signal, &changed, old);
}
