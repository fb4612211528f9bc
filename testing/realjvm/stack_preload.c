// Preloaded into the Wine loader of its architecture for runs on the real runtime
// (built once per architecture). Wine runs a process's main Windows thread on a
// stack of its own, while glibc's pthread_getattr_np describes the Linux initial
// stack; HotSpot places its guard pages from that answer and faults. For the
// initial thread running on another stack, this answer is the stack the thread's
// TEB names instead.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <unistd.h>

typedef int (*GetAttrFunction)(pthread_t, pthread_attr_t*);

#if defined(__x86_64__)
#include <asm/prctl.h>

// x86_64 TEB: StackBase at 0x08, DeallocationStack (the lowest address reserved for
// the stack) at 0x1478; the TEB is the GS base.
enum { kTebStackBase = 0x08, kTebDeallocationStack = 0x1478 };

static uintptr_t Teb(void) {
  unsigned long base = 0;
  if (syscall(SYS_arch_prctl, ARCH_GET_GS, &base) != 0) return 0;
  return base;
}
#else
// i386 TEB: StackBase at 0x04, DeallocationStack at 0xE0C; the TEB's own address is
// at FS:0x18.
enum { kTebStackBase = 0x04, kTebDeallocationStack = 0xE0C };

static uintptr_t Teb(void) {
  uintptr_t teb;
  __asm__("movl %%fs:0x18, %0" : "=r"(teb));
  return teb;
}
#endif

int pthread_getattr_np(pthread_t thread, pthread_attr_t* attr) {
  static GetAttrFunction real;
  if (!real) real = (GetAttrFunction)dlsym(RTLD_NEXT, "pthread_getattr_np");
  int result = real(thread, attr);
  if (result != 0 || !pthread_equal(thread, pthread_self()) || getpid() != gettid()) return result;

  void* low;
  size_t size;
  if (pthread_attr_getstack(attr, &low, &size) != 0) return result;
  uintptr_t here = (uintptr_t)&low;
  if (here >= (uintptr_t)low && here < (uintptr_t)low + size) return result;  // the Linux stack

  uintptr_t teb = Teb();
  if (teb == 0) return result;
  uintptr_t base = *(uintptr_t*)(teb + kTebStackBase);
  uintptr_t bottom = *(uintptr_t*)(teb + kTebDeallocationStack);
  if (bottom == 0 || base <= bottom || here < bottom || here >= base) return result;
  pthread_attr_setstack(attr, (void*)bottom, base - bottom);
  pthread_attr_setguardsize(attr, 0);
  return result;
}
