// File access for the generator on Linux and, through the C run-time's wide-character
// calls, on Windows: paths are UTF-8 inside the tool and UTF-16 at the Windows CRT.
// The replacing rename and the tool's own path on Windows use MoveFileExW and
// GetModuleFileNameW, declared here to keep the tool free of the Windows headers.
#include "generator/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "generator/failure.h"
#include "generator/text_codec.h"

#ifndef _WIN32
#include <dirent.h>
#endif

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <wchar.h>

extern "C" __declspec(dllimport) int __stdcall MoveFileExW(const wchar_t* from, const wchar_t* to,
                                                           unsigned long flags);
extern "C" __declspec(dllimport) unsigned long __stdcall GetModuleFileNameW(void* module,
                                                                            wchar_t* path,
                                                                            unsigned long size);
extern "C" __declspec(dllimport) void* __stdcall CreateFileW(const wchar_t* path,
                                                             unsigned long access,
                                                             unsigned long share, void* security,
                                                             unsigned long disposition,
                                                             unsigned long flags, void* model);
extern "C" __declspec(dllimport) int __stdcall DeleteFileW(const wchar_t* path);
extern "C" __declspec(dllimport) unsigned long __stdcall GetLastError();
extern "C" __declspec(dllimport) int __stdcall SetConsoleCtrlHandler(
    int(__stdcall* handler)(unsigned long), int add);
extern "C" __declspec(dllimport) int __stdcall CloseHandle(void* handle);
extern "C" __declspec(dllimport) void __stdcall ExitProcess(unsigned int status);

// The last-write time as the file system keeps it (100-ns units since 1601), which
// the C run-time's stat rounds to whole seconds. The layouts are those of
// WIN32_FILE_ATTRIBUTE_DATA and BY_HANDLE_FILE_INFORMATION.
struct FileTimeWords {
  unsigned long low;
  unsigned long high;
};
struct AttributeData {
  unsigned long attributes;
  FileTimeWords created, accessed, written;
  unsigned long sizeHigh, sizeLow;
};
struct HandleInformation {
  unsigned long attributes;
  FileTimeWords created, accessed, written;
  unsigned long volumeSerial, sizeHigh, sizeLow, links, indexHigh, indexLow;
};
extern "C" __declspec(dllimport) int __stdcall GetFileAttributesExW(const wchar_t* path, int level,
                                                                    void* data);
extern "C" __declspec(dllimport) int __stdcall GetFileInformationByHandle(
    void* handle, HandleInformation* information);

static std::wstring Wide(const std::string& path) {
  std::u32string points;
  if (!DecodeUtf8(path, &points)) points.assign(path.begin(), path.end());
  std::u16string units = CodePointsToUtf16(points);
  return std::wstring(units.begin(), units.end());
}
#else
#include <unistd.h>
#endif

// The temporary file being written, which a signal (on Windows Ctrl-C or closing the
// console) removes before the tool ends; empty when there is none. Written only
// while no signal can find it half written: the flag goes up after the name.
#ifdef _WIN32
static wchar_t s_temporary[4096];
#else
static char s_temporary[4096];
#endif
static volatile sig_atomic_t s_temporaryPending;

#ifdef _WIN32
// The status with which Windows ends a process on Ctrl-C and the other console events.
static const unsigned kControlCExit = 0xC000013Au;

// Runs on a thread of its own; the file was opened with delete sharing, so it goes
// once the process ends. The process ends here with the status Windows gives an
// interrupted program: Wine's default handling would end it with 0, as if it had
// succeeded.
static int __stdcall RemoveTemporaryOnConsoleEvent(unsigned long) {
  if (s_temporaryPending) DeleteFileW(s_temporary);
  ExitProcess(kControlCExit);
  return 1;
}
#else
static void RemoveTemporaryOnSignal(int number) {
  if (s_temporaryPending) unlink(s_temporary);
  signal(number, SIG_DFL);
  raise(number);  // ends the tool with the signal's usual status
}
#endif

#ifndef _WIN32
// The signals that end the tool by default and that a user or a script sends.
static const int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
#endif

static void WatchForInterruption() {
  static bool installed = false;
  if (installed) return;
  installed = true;
#ifdef _WIN32
  SetConsoleCtrlHandler(RemoveTemporaryOnConsoleEvent, 1);
#else
  struct sigaction action = {};
  action.sa_handler = RemoveTemporaryOnSignal;
  sigemptyset(&action.sa_mask);
  for (int number : kInterruptions) sigaction(number, &action, nullptr);
#endif
}

static void SetPendingTemporary(const std::string& path) {
  s_temporaryPending = 0;
  if (path.empty()) return;
#ifdef _WIN32
  std::wstring wide = Wide(path);
  if (wide.size() >= sizeof s_temporary / sizeof s_temporary[0]) return;
  memcpy(s_temporary, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
#else
  if (path.size() >= sizeof s_temporary) return;
  memcpy(s_temporary, path.c_str(), path.size() + 1);
#endif
  s_temporaryPending = 1;
}

FILE* OpenForReading(const std::string& path) {
#ifdef _WIN32
  return _wfopen(Wide(path).c_str(), L"rb");
#else
  return fopen(path.c_str(), "rb");
#endif
}

#ifdef _WIN32
static void TakeFacts(const struct _stat64& st, FileFacts* facts) {
  facts->size = static_cast<uint64_t>(st.st_size);
  facts->modifiedSeconds = st.st_mtime;
  facts->modifiedNanos = 0;
  facts->regular = (st.st_mode & _S_IFMT) == _S_IFREG;
}

// Replaces the whole seconds of stat with the file system's own time.
static void TakeFileTime(const FileTimeWords& written, FileFacts* facts) {
  uint64_t ticks = static_cast<uint64_t>(written.high) << 32 | written.low;
  const int64_t kEpochDifference = 11644473600LL;  // seconds from 1601 to 1970
  facts->modifiedSeconds = static_cast<int64_t>(ticks / 10000000ull) - kEpochDifference;
  facts->modifiedNanos = static_cast<uint32_t>(ticks % 10000000ull) * 100;
}
#else
static void TakeFacts(const struct stat& st, FileFacts* facts) {
  facts->size = static_cast<uint64_t>(st.st_size);
  facts->modifiedSeconds = st.st_mtim.tv_sec;
  facts->modifiedNanos = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  facts->regular = S_ISREG(st.st_mode);
}
#endif

bool StatFile(const std::string& path, FileFacts* facts) {
#ifdef _WIN32
  struct _stat64 st;
  std::wstring wide = Wide(path);
  if (_wstat64(wide.c_str(), &st) != 0) return false;
  TakeFacts(st, facts);
  AttributeData data;
  if (GetFileAttributesExW(wide.c_str(), 0 /* GetFileExInfoStandard */, &data))
    TakeFileTime(data.written, facts);
#else
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  TakeFacts(st, facts);
#endif
  return true;
}

bool StatOpenFile(FILE* file, FileFacts* facts) {
#ifdef _WIN32
  struct _stat64 st;
  if (_fstat64(_fileno(file), &st) != 0) return false;
  TakeFacts(st, facts);
  HandleInformation information;
  void* handle = reinterpret_cast<void*>(_get_osfhandle(_fileno(file)));
  if (handle != reinterpret_cast<void*>(-1) && GetFileInformationByHandle(handle, &information))
    TakeFileTime(information.written, facts);
#else
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return false;
  TakeFacts(st, facts);
#endif
  return true;
}

#ifdef _WIN32
// The file's volume serial number and index, which name it whatever path reaches it
// (another drive letter, a subst drive, a junction, an 8.3 name, a UNC path).
static bool FileIdentity(const std::string& path, HandleInformation* information) {
  void* handle = CreateFileW(Wide(path).c_str(), 0x80 /* FILE_READ_ATTRIBUTES */,
                             7 /* share read, write and delete */, nullptr, 3 /* OPEN_EXISTING */,
                             0x02000000 /* FILE_FLAG_BACKUP_SEMANTICS: folders too */, nullptr);
  if (handle == reinterpret_cast<void*>(-1)) return false;
  bool known = GetFileInformationByHandle(handle, information) != 0;
  CloseHandle(handle);
  return known;
}
#endif

bool SameFile(const std::string& a, const std::string& b) {
#ifdef _WIN32
  HandleInformation first, second;
  if (!FileIdentity(a, &first) || !FileIdentity(b, &second)) return false;
  return first.volumeSerial == second.volumeSerial && first.indexHigh == second.indexHigh &&
         first.indexLow == second.indexLow;
#else
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

bool SeekFile(FILE* file, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

#ifdef __linux__
// The reading side of CopyInKernel: positioned reads leave the source's file position
// to the copy. Source pages are in the page cache once the copy or the read has been
// there, so the two threads share one pass over the disk.
struct SummedRange {
  int fd;
  uint64_t offset, length;
  PieceSink sink;
  bool complete;  // every byte of the range was read and summed
};

static void* SumRange(void* argument) {
  SummedRange* range = static_cast<SummedRange*>(argument);
  std::vector<unsigned char> buffer(128 << 10);  // stays in the processor's cache
  // From the end backwards, while the copy goes forwards: the two threads meet on the
  // same pages once, in the middle, instead of all the way through.
  uint64_t left = range->length;
  while (left) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), left));
    uint64_t into = left - want;
    ssize_t got = pread(range->fd, buffer.data(), want, static_cast<off_t>(range->offset + into));
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(want)) return nullptr;
    range->sink.take(range->sink.context, buffer.data(), want, into);
    left = into;
  }
  range->complete = true;
  return nullptr;
}
#endif

KernelCopy CopyInKernel(FILE* source, uint64_t offset, uint64_t length, FILE* destination,
                        uint64_t at, PieceSink sink) {
#ifdef __linux__
  int in = fileno(source), out = fileno(destination);
  loff_t from = static_cast<loff_t>(offset), to = static_cast<loff_t>(at);
  // A first small step finds out whether the kernel copies between these files at all
  // (not across file systems on most kernels), before the reader starts.
  ssize_t copied = copy_file_range(in, &from, out, &to,
                                   static_cast<size_t>(std::min<uint64_t>(length, 64 << 10)), 0);
  if (copied < 0) return kNotCopiedInKernel;
  if (copied == 0 && length) return kSourceShort;
  SummedRange range = {in, offset, length, sink, false};
  // Linux starts a new thread on its creator's processor and moves it only after it has
  // waited there a while; the copy, inside one system call, gives way late. So the
  // reader is kept off this processor (measured: otherwise the two took turns, and a
  // 16 MiB archive took a third longer than the copy alone).
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  cpu_set_t others;
  int here = sched_getcpu();
  if (here >= 0 && here < CPU_SETSIZE && sched_getaffinity(0, sizeof others, &others) == 0) {
    CPU_CLR(here, &others);
    if (CPU_COUNT(&others)) pthread_attr_setaffinity_np(&attributes, sizeof others, &others);
  }
  pthread_t reader;
  bool beside = pthread_create(&reader, &attributes, SumRange, &range) == 0;
  pthread_attr_destroy(&attributes);
  KernelCopy result = kCopiedInKernel;
  int error = 0;
  for (uint64_t left = length - static_cast<uint64_t>(copied); left;) {
    // Within what one call may copy; the kernel stops short of that at about 2 GiB.
    size_t step = static_cast<size_t>(std::min<uint64_t>(left, 1u << 30));
    copied = copy_file_range(in, &from, out, &to, step, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied <= 0) {
      result = copied == 0 ? kSourceShort : kCopyWriteFailed;
      error = errno;
      break;
    }
    left -= static_cast<uint64_t>(copied);
  }
  if (beside)
    pthread_join(reader, nullptr);
  else if (result == kCopiedInKernel)
    SumRange(&range);
  if (result == kCopiedInKernel && !range.complete) result = kSourceShort;
  if (result == kCopiedInKernel && !SeekFile(destination, at + length)) {
    result = kCopyWriteFailed;
    error = errno;
  }
  errno = error;
  return result;
#else
  (void)source, (void)offset, (void)length, (void)destination, (void)at, (void)sink;
  return kNotCopiedInKernel;
#endif
}

FILE* CreateTemporaryBeside(const std::string& path, std::string* temporaryPath) {
  std::string folder = FolderOf(path);
  std::string stem = JoinPath(folder, "." + BaseName(path));
  srand(static_cast<unsigned>(time(nullptr)) ^
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(&folder)));
  for (int attempt = 0; attempt < 100; attempt++) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".%06x.tmp", static_cast<unsigned>(rand()) & 0xFFFFFF);
    std::string candidate = stem + suffix;
#ifdef _WIN32
    // Delete sharing lets the console handler remove the file while it is open.
    void* handle = CreateFileW(Wide(candidate).c_str(), 0x40000000 /* GENERIC_WRITE */,
                               1 | 4 /* FILE_SHARE_READ | FILE_SHARE_DELETE */, nullptr,
                               1 /* CREATE_NEW */, 0x80 /* FILE_ATTRIBUTE_NORMAL */, nullptr);
    if (handle == reinterpret_cast<void*>(-1)) {
      unsigned long error = GetLastError();
      if (error == 80 /* ERROR_FILE_EXISTS */) continue;
      Fail("%s: cannot create a file in this folder (error %lu)", candidate.c_str(), error);
      return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      Fail("%s: %s", candidate.c_str(), strerror(errno));
      return nullptr;
    }
    WatchForInterruption();
    SetPendingTemporary(candidate);
#else
    // A signal that comes between creating the file and recording its name would
    // leave the file behind: it waits until the name is recorded.
    WatchForInterruption();
    sigset_t interruptions, before;
    sigemptyset(&interruptions);
    for (int number : kInterruptions) sigaddset(&interruptions, number);
    sigprocmask(SIG_BLOCK, &interruptions, &before);
    int fd = open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0755);
    int openError = errno;
    if (fd >= 0) SetPendingTemporary(candidate);
    // A launcher written over an existing one keeps that file's mode.
    struct stat existing;
    if (fd >= 0 && stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
      fchmod(fd, existing.st_mode & 07777);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
      if (openError == EEXIST) continue;
      Fail("%s: cannot create a file in this folder: %s", candidate.c_str(), strerror(openError));
      return nullptr;
    }
#endif
#ifdef _WIN32
    FILE* file = _fdopen(fd, "wb");
#else
    FILE* file = fdopen(fd, "wb");
#endif
    if (!file) {
      Fail("%s: %s", candidate.c_str(), strerror(errno));
      return nullptr;
    }
    *temporaryPath = candidate;
    return file;
  }
  Fail("%s: no unused temporary name beside the output", path.c_str());
  return nullptr;
}

bool ReplaceFile(const std::string& temporaryPath, const std::string& path) {
#ifdef _WIN32
  if (MoveFileExW(Wide(temporaryPath).c_str(), Wide(path).c_str(), 1 /* replace existing */)) {
    SetPendingTemporary("");
    return true;
  }
  return Fail("%s: cannot replace the file with the new launcher", path.c_str());
#else
  if (rename(temporaryPath.c_str(), path.c_str()) == 0) {
    SetPendingTemporary("");
    return true;
  }
  return Fail("%s: cannot rename the new launcher into place: %s", path.c_str(), strerror(errno));
#endif
}

void RemoveFile(const std::string& path) {
#ifdef _WIN32
  _wremove(Wide(path).c_str());
#else
  remove(path.c_str());
#endif
  SetPendingTemporary("");
}

static bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

#ifdef _WIN32
// The "\\server\share\" of a UNC path whose server name starts at at.
static size_t ShareLength(const std::string& path, size_t at) {
  size_t end = at;
  for (int part = 0; part < 2 && end < path.size(); part++) {
    while (end < path.size() && !IsSeparator(path[end])) end++;
    if (end < path.size()) end++;
  }
  return end - at;
}
#endif

// The part of a path that names its root, which FolderOf keeps whole: "/" on Linux;
// on Windows "C:\", "C:", "\", "\\server\share\" and those behind "\\?\".
static size_t RootLength(const std::string& path) {
#ifdef _WIN32
  size_t at = 0;
  if (path.compare(0, 4, "\\\\?\\") == 0 || path.compare(0, 4, "\\\\.\\") == 0) {
    at = 4;
    if (path.compare(at, 4, "UNC\\") == 0) return at + 4 + ShareLength(path, at + 4);
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    return 2 + ShareLength(path, 2);
  }
  if (path.size() >= at + 2 && path[at + 1] == ':') at += 2;
  return at < path.size() && IsSeparator(path[at]) ? at + 1 : at;
#else
  return !path.empty() && path[0] == '/' ? 1 : 0;
#endif
}

std::string FolderOf(const std::string& path) {
  size_t root = RootLength(path), end = path.size();
  while (end > root && !IsSeparator(path[end - 1])) end--;
  while (end > root && IsSeparator(path[end - 1])) end--;
  if (end == 0) return ".";
  return path.substr(0, end);
}

std::string BaseName(const std::string& path) {
  size_t root = RootLength(path), start = path.size();
  while (start > root && !IsSeparator(path[start - 1])) start--;
  return path.substr(start);
}

bool IsAbsolutePath(const std::string& path) {
#ifdef _WIN32
  if (path.size() >= 2 && path[1] == ':') return true;
#endif
  return !path.empty() && IsSeparator(path[0]);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  if (IsSeparator(folder.back())) return folder + name;
#ifdef _WIN32
  return folder + "\\" + name;  // "/" is no separator behind "\\?\"
#else
  return folder + "/" + name;
#endif
}

std::string LocalPath(const std::string& path) {
  std::string local = path;
#ifndef _WIN32
  std::replace(local.begin(), local.end(), '\\', '/');
#endif
  return local;
}

const char* WindowsWriteErrorText(unsigned long code) {
  switch (code) {
    case 39:   // ERROR_HANDLE_DISK_FULL
    case 112:  // ERROR_DISK_FULL
      return "the disk is full";
    case 5:  // ERROR_ACCESS_DENIED
      return "access is denied";
    case 19:  // ERROR_WRITE_PROTECT
      return "the medium is write-protected";
    default:
      return nullptr;
  }
}

std::string WriteErrorText() {
#ifdef _WIN32
  unsigned long code = GetLastError();
  if (const char* text = WindowsWriteErrorText(code)) return text;
  if (code) return "Windows error " + std::to_string(code);
#endif
  return strerror(errno);
}

bool FolderTakesNewFiles(const std::string& folder) {
#ifdef _WIN32
  // A hidden file that goes when it is closed: nothing stays in the folder.
  std::string probe = JoinPath(folder, ".corvane-check.tmp");
  void* handle = CreateFileW(Wide(probe).c_str(), 0x40000000 /* GENERIC_WRITE */,
                             0 /* no sharing */, nullptr, 1 /* CREATE_NEW */,
                             0x2 | 0x100 /* FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY */ |
                                 0x04000000 /* FILE_FLAG_DELETE_ON_CLOSE */,
                             nullptr);
  if (handle != reinterpret_cast<void*>(-1)) {
    CloseHandle(handle);
    return true;
  }
  unsigned long error = GetLastError();
  if (error == 80 /* ERROR_FILE_EXISTS: a probe of another run */) return true;
  const char* text = WindowsWriteErrorText(error);
  return Fail("%s: no file can be created in this folder (%s)", folder.c_str(),
              text ? text : ("Windows error " + std::to_string(error)).c_str());
#else
  // An unnamed file that never appears in the folder; where the file system has
  // none, the kernel's own access check (which knows read-only mounts).
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  int error = errno;
  if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
    if (access(folder.c_str(), W_OK | X_OK) == 0) return true;
    error = errno;
  }
  return Fail("%s: no file can be created in this folder: %s", folder.c_str(), strerror(error));
#endif
}

std::string ToolFolder(const char* argv0) {
#ifdef _WIN32
  (void)argv0;
  wchar_t self[4096];
  unsigned long length = GetModuleFileNameW(nullptr, self, 4096);
  if (length == 0 || length >= 4096) return "";
  std::u16string units(self, self + length);
  return FolderOf(Utf16ToUtf8(units));
#else
  char buffer[4096];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length > 0) {
    buffer[length] = '\0';
    return FolderOf(buffer);
  }
  return argv0 && strchr(argv0, '/') ? FolderOf(argv0) : "";
#endif
}

bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries) {
  entries->clear();
#ifdef _WIN32
  struct _wfinddata64_t found;
  intptr_t listing = _wfindfirst64(Wide(JoinPath(path, "*")).c_str(), &found);
  if (listing == -1) return false;
  do {
    std::u16string units(found.name, found.name + wcslen(found.name));
    std::string name = Utf16ToUtf8(units);
    if (name == "." || name == "..") continue;
    entries->push_back({name, (found.attrib & _A_SUBDIR) != 0});
  } while (_wfindnext64(listing, &found) == 0);
  _findclose(listing);
  return true;
#else
  DIR* folder = opendir(path.c_str());
  if (!folder) return false;
  while (struct dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    bool isFolder = stat(JoinPath(path, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    entries->push_back({name, isFolder});
  }
  closedir(folder);
  return true;
#endif
}

static bool MakeFolder(const std::string& path) {
#ifdef _WIN32
  return _wmkdir(Wide(path).c_str()) == 0;
#else
  return mkdir(path.c_str(), 0777) == 0;
#endif
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return true;
  FileFacts facts;
  if (StatFile(path, &facts)) {
    if (!facts.regular) return true;
    errno = ENOTDIR;
    return false;
  }
  std::string parent = FolderOf(path);
  if (parent != path && parent != "." && !MakeFolders(parent)) return false;
  // Made meanwhile by another process: as good as made here.
  return MakeFolder(path) || (errno == EEXIST && StatFile(path, &facts) && !facts.regular);
}

bool RemoveEmptyFolder(const std::string& path) {
#ifdef _WIN32
  return _wrmdir(Wide(path).c_str()) == 0;
#else
  return rmdir(path.c_str()) == 0;
#endif
}
