// Files and paths for the generator on Linux and Windows. Paths are UTF-8 inside the
// tool; on Windows they meet the C run-time's wide-character calls as UTF-16.
// Only CreateTemporaryBeside and ReplaceFile report failures; the rest leave that
// to their callers, which know what the file was for.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

struct FileFacts {
  uint64_t size;
  int64_t modifiedSeconds;  // since 1970-01-01 UTC
  uint32_t modifiedNanos;
  bool regular;
};

FILE* OpenForReading(const std::string& path);
bool StatFile(const std::string& path, FileFacts* facts);
bool StatOpenFile(FILE* file, FileFacts* facts);
bool SameFile(const std::string& a, const std::string& b);  // false when either is missing
bool SeekFile(FILE* file, uint64_t offset);

// Takes a piece of a range being copied, with where it lies in the range.
struct PieceSink {
  void (*take)(void* context, const unsigned char* piece, size_t size, uint64_t into);
  void* context;
};
enum KernelCopy {
  kCopiedInKernel,
  kNotCopiedInKernel,  // nothing was written: copy the range another way
  kSourceShort,        // the source ended within the range
  kCopyWriteFailed,    // errno tells why
};
// Copies length bytes from offset of source to offset at of destination inside the kernel,
// and leaves destination's position after them. A second thread reads the same bytes
// from source beside the copy and hands them to sink, which sees every piece once and
// has returned when this does. Linux only; elsewhere, and where the kernel cannot copy
// between the two files, the answer is kNotCopiedInKernel.
KernelCopy CopyInKernel(FILE* source, uint64_t offset, uint64_t length, FILE* destination,
                        uint64_t at, PieceSink sink);
// Creates a new, empty file with an unused name beside path, for writing; when path
// names a file already, the new one gets its mode. Until ReplaceFile or RemoveFile,
// SIGINT, SIGTERM, SIGHUP and SIGQUIT remove it before they end the tool as they
// usually do; on Windows Ctrl-C, Ctrl-Break and closing the console remove it and end
// the tool with 0xC000013A, the status Windows gives an interrupted program.
FILE* CreateTemporaryBeside(const std::string& path, std::string* temporaryPath);
bool ReplaceFile(const std::string& temporaryPath, const std::string& path);
void RemoveFile(const std::string& path);

// One entry of a folder, without "." and "..".
struct FolderEntry {
  std::string name;
  bool folder;
};
// The entries of a folder in no particular order; false when it cannot be listed.
bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries);
// Creates path and every missing folder above it; false (errno set) when one cannot
// be made. A folder that exists already is left as it is.
bool MakeFolders(const std::string& path);
// Removes a folder when it is empty; false otherwise.
bool RemoveEmptyFolder(const std::string& path);
// Whether a new file can be created in folder (reported when not); nothing is left
// there. Linux: an unnamed file, else the kernel's access check; Windows: a hidden
// file removed when closed.
bool FolderTakesNewFiles(const std::string& folder);
// The last write failure in words: on Windows from the system's error code (the C
// run-time reports a full disk as "Invalid argument"), elsewhere from errno.
std::string WriteErrorText();
// The words for the Windows error codes a write meets; nullptr for the others.
const char* WindowsWriteErrorText(unsigned long code);

std::string ToolFolder(const char* argv0);  // folder of the running corvane, "" if unknown
// The folder part of path; a root ("/", "C:\", "\\server\share\") stays whole.
std::string FolderOf(const std::string& path);
std::string BaseName(const std::string& path);
bool IsAbsolutePath(const std::string& path);
// folder and name with the system's separator between them.
std::string JoinPath(const std::string& folder, const std::string& name);
// A path as written in an INI file or given to --archive, for this system: on Linux
// a backslash separates folders as on Windows, so one INI file builds on both.
std::string LocalPath(const std::string& path);
