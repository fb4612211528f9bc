// Java-side paths for Linux HotSpot. A launcher opens its log files and its capture
// pipe with java.io.FileOutputStream and Windows paths, which Linux HotSpot cannot
// open: a file's path becomes its Linux path, and the name of a Wine named pipe
// ("\\.\pipe\...") becomes a Linux pipe whose bytes a pump thread of the bridge, a
// Windows thread, writes into the Windows pipe. "CONOUT$" and "CONIN$" stay as they are.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <windows.h>

#include "testing/realjvm/bridge.h"

extern "C" char* CDECL wine_get_unix_file_name(const WCHAR* dosW);

namespace realjvm {
namespace {

template <typename F>
F RealSlot(JNIEnv* real, int index) {
  return reinterpret_cast<F>(reinterpret_cast<const void* const*>(*real)[index]);
}

enum { kMaxConstructors = 16 };

struct Constructor {
  jmethodID method;
  int arity;
};

pthread_mutex_t gConstructorLock = PTHREAD_MUTEX_INITIALIZER;
Constructor gConstructors[kMaxConstructors];
int gConstructorCount;

int FileConstructorArity(jmethodID method) {
  int arity = 0;
  pthread_mutex_lock(&gConstructorLock);
  for (int i = 0; i < gConstructorCount; ++i) {
    if (gConstructors[i].method == method) arity = gConstructors[i].arity;
  }
  pthread_mutex_unlock(&gConstructorLock);
  return arity;
}

struct Pump {
  int fd;
  HANDLE pipe;
};

// The read ends of the running pumps, and how many pumps are between a read and
// the end of its write: WaitForPumps waits until both say nothing is in flight.
const int kMaxPumps = 16;
int gPumpFds[kMaxPumps];
int gPumpCount = 0;
int gPumpsWriting = 0;
pthread_mutex_t gPumpLock = PTHREAD_MUTEX_INITIALIZER;

void TrackPump(int fd, bool running) {
  pthread_mutex_lock(&gPumpLock);
  if (running && gPumpCount < kMaxPumps) {
    gPumpFds[gPumpCount++] = fd;
  } else if (!running) {
    for (int i = 0; i < gPumpCount; ++i)
      if (gPumpFds[i] == fd) gPumpFds[i] = gPumpFds[--gPumpCount];
  }
  pthread_mutex_unlock(&gPumpLock);
}

void CountWriting(int change) {
  pthread_mutex_lock(&gPumpLock);
  gPumpsWriting += change;
  pthread_mutex_unlock(&gPumpLock);
}

// Linux's FIONREAD: the Windows headers give the name winsock's value, which Linux
// refuses (every pump then looked busy, and each wait took its full 2 s).
const unsigned long kLinuxFionread = 0x541B;

// A pump whose pipe cannot be asked counts as busy; the failure is reported once.
bool PumpsIdle() {
  static bool reported;
  pthread_mutex_lock(&gPumpLock);
  bool idle = gPumpsWriting == 0;
  for (int i = 0; idle && i < gPumpCount; ++i) {
    int pending = 0;
    bool asked = ioctl(gPumpFds[i], kLinuxFionread, &pending) == 0;
    if (!asked && !reported) {
      reported = true;
      fprintf(stderr, "realjvm bridge: cannot ask a pump's pipe what it holds: %s\n",
              strerror(errno));
      fflush(stderr);
    }
    idle = asked && pending == 0;
  }
  pthread_mutex_unlock(&gPumpLock);
  return idle;
}

__attribute__((noinline)) void PumpLoop(Pump* pump) {
  MarkWindowsThread();
  char buffer[4096];
  bool open = true;
  while (open) {
    ssize_t n = read(pump->fd, buffer, sizeof buffer);
    if (n <= 0) break;
    CountWriting(1);
    for (const char* p = buffer; open && n > 0;) {
      DWORD written = 0;
      open = WriteFile(pump->pipe, p, static_cast<DWORD>(n), &written, nullptr) && written > 0;
      p += written;
      n -= written;
    }
    CountWriting(-1);
  }
  TrackPump(pump->fd, false);
  CloseHandle(pump->pipe);
  close(pump->fd);
  free(pump);
}

}  // namespace

// Idle twice in a row, 2 ms apart: a pump that has just read stays counted as
// idle only for the moment before it marks itself writing.
void WaitForPumps() {
  pthread_mutex_lock(&gPumpLock);
  bool none = gPumpCount == 0 && gPumpsWriting == 0;
  pthread_mutex_unlock(&gPumpLock);
  if (none) return;
  for (int waited = 0, idleRuns = 0; waited < 2000 && idleRuns < 2; waited += 2) {
    idleRuns = PumpsIdle() ? idleRuns + 1 : 0;
    if (idleRuns < 2) usleep(2000);
  }
}

namespace {

DWORD WINAPI PumpThread(void* pump) {
  PumpLoop(static_cast<Pump*>(pump));
  return 0;
}

// For a Wine named pipe: opens it as a client, starts the pump and gives the write
// end of the Linux pipe (closed by the caller once HotSpot has opened it), or -1.
int PipeThroughPump(const WCHAR* name) {
  HANDLE pipe = CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return -1;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    CloseHandle(pipe);
    return -1;
  }
  Pump* pump = static_cast<Pump*>(calloc(1, sizeof(Pump)));
  pump->fd = ends[0];
  pump->pipe = pipe;
  TrackPump(ends[0], true);
  HANDLE thread = CreateThread(nullptr, 0, PumpThread, pump, 0, nullptr);
  if (thread == nullptr) {
    TrackPump(ends[0], false);
    CloseHandle(pipe);
    close(ends[0]);
    close(ends[1]);
    free(pump);
    return -1;
  }
  CloseHandle(thread);
  return ends[1];
}

bool StartsWith(const WCHAR* text, const WCHAR* prefix) {
  while (*prefix != 0 && *text == *prefix) ++text, ++prefix;
  return *prefix == 0;
}

}  // namespace

// Wine names a drive's files through its dosdevices link ("/.../dosdevices/c:/..."),
// whose ':' would split a Linux class path: the path is resolved through the links,
// its folder alone when the file itself does not exist yet.
char* UnixPath(const WCHAR* windows) {
  WCHAR full[MAX_PATH * 2];
  if (GetFullPathNameW(windows, MAX_PATH * 2, full, nullptr) == 0) return nullptr;
  char* wine = wine_get_unix_file_name(full);
  if (wine == nullptr) return nullptr;
  char* resolved = realpath(wine, nullptr);
  char* slash = strrchr(wine, '/');
  if (resolved == nullptr && slash != nullptr && slash != wine) {
    *slash = '\0';
    char* folder = realpath(wine, nullptr);
    *slash = '/';
    if (folder != nullptr) {
      resolved = static_cast<char*>(malloc(strlen(folder) + strlen(slash) + 1));
      strcpy(resolved, folder);
      strcat(resolved, slash);
      free(folder);
    }
  }
  char* copy = resolved != nullptr ? resolved : strdup(wine);
  HeapFree(GetProcessHeap(), 0, wine);
  return copy;
}

void RecordMethod(JNIEnv* real, jclass clazz, const char* name, jmethodID method,
                  const char* signature) {
  RecordSignature(method, signature);
  if (name == nullptr || signature == nullptr || strcmp(name, "<init>") != 0) return;
  int arity = strcmp(signature, "(Ljava/lang/String;Z)V") == 0  ? 2
              : strcmp(signature, "(Ljava/lang/String;)V") == 0 ? 1
                                                                : 0;
  if (arity == 0) return;
  jclass fileClass =
      RealSlot<jclass (*)(JNIEnv*, const char*)>(real, 6)(real, "java/io/FileOutputStream");
  if (fileClass == nullptr) {
    RealSlot<void (*)(JNIEnv*)>(real, 17)(real);
    return;
  }
  bool same = RealSlot<jboolean (*)(JNIEnv*, jobject, jobject)>(real, 24)(real, clazz, fileClass);
  RealSlot<void (*)(JNIEnv*, jobject)>(real, 23)(real, fileClass);
  if (!same) return;
  pthread_mutex_lock(&gConstructorLock);
  if (gConstructorCount < kMaxConstructors) gConstructors[gConstructorCount++] = {method, arity};
  pthread_mutex_unlock(&gConstructorLock);
}

jobject NewObjectThrough(JNIEnv* real, jclass clazz, jmethodID method, const jvalue* values) {
  typedef jobject (*NewObjectA)(JNIEnv*, jclass, jmethodID, const jvalue*);
  NewObjectA create = RealSlot<NewObjectA>(real, 30);
  int arity = FileConstructorArity(method);
  if (arity == 0 || values[0].l == nullptr) return create(real, clazz, method, values);

  jstring path = static_cast<jstring>(values[0].l);
  jsize length = RealSlot<jsize (*)(JNIEnv*, jstring)>(real, 164)(real, path);
  WCHAR windows[MAX_PATH * 2] = {0};
  if (length <= 0 || length >= MAX_PATH * 2) return create(real, clazz, method, values);
  RealSlot<void (*)(JNIEnv*, jstring, jsize, jsize, jchar*)>(real, 220)(
      real, path, 0, length, reinterpret_cast<jchar*>(windows));
  if (lstrcmpiW(windows, L"CONOUT$") == 0 || lstrcmpiW(windows, L"CONIN$") == 0 ||
      windows[0] == L'/') {
    return create(real, clazz, method, values);
  }

  char linux[64 + MAX_PATH * 4];
  int pumped = -1;
  char* unix = nullptr;
  if (StartsWith(windows, L"\\\\.\\pipe\\")) {
    pumped = PipeThroughPump(windows);
    if (pumped < 0) return create(real, clazz, method, values);
    snprintf(linux, sizeof linux, "/proc/self/fd/%d", pumped);
  } else {
    unix = UnixPath(windows);
    if (unix == nullptr) return create(real, clazz, method, values);
    snprintf(linux, sizeof linux, "%s", unix);
    free(unix);
  }
  jvalue changed[2] = {values[0], arity > 1 ? values[1] : jvalue{}};
  changed[0].l = RealSlot<jstring (*)(JNIEnv*, const char*)>(real, 167)(real, linux);
  jobject stream = changed[0].l ? create(real, clazz, method, changed) : nullptr;
  if (pumped >= 0) close(pumped);
  return stream;
}

}  // namespace realjvm
