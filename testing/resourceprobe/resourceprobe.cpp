// What Windows itself reads from a program's resources, one fact a line (UTF-8), so
// that a test can compare a launcher the generator wrote with what it was given:
//
//   resourceprobe EXE
//
//   extracted COUNT                    icons ExtractIconEx counts in the file
//   extracted-large W H / -small W H   the first icon as ExtractIconEx gives it
//   group ID                           every icon group (LoadLibraryEx as data file)
//   entry W H BITS BYTES ID            the entries of group 1 (W, H: 0 stands for 256)
//   loaded SIZE W H                    group 1 loaded by LoadImage at SIZE x SIZE
//   mark TEXT                          resource "CORVANEMARK" 1, line breaks as \n
//   fixed FILE PRODUCT                 the numeric versions (a.b.c.d)
//   translation LANG CODEPAGE          hexadecimal, as the string table's name; or none
//   string KEY VALUE                   each standard string of that table
//   error TEXT                         a step that failed (the rest still runs)
#include <stdio.h>
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const wchar_t* text, int length = -1) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size : 0, '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
  if (length < 0 && !out.empty()) out.pop_back();  // the terminator
  return out;
}

void IconSize(const char* what, HICON icon) {
  ICONINFO info;
  BITMAP bitmap;
  if (!icon || !GetIconInfo(icon, &info)) {
    printf("error %s: no icon (%lu)\n", what, GetLastError());
    return;
  }
  HBITMAP shown = info.hbmColor ? info.hbmColor : info.hbmMask;
  GetObjectA(shown, sizeof bitmap, &bitmap);
  // A monochrome icon's mask holds both halves.
  printf("%s %ld %ld\n", what, bitmap.bmWidth,
         info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

BOOL CALLBACK PrintGroup(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR) {
  if (IS_INTRESOURCE(name))
    printf("group %u\n", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)));
  else
    printf("group %s\n", Utf8(name).c_str());
  return TRUE;
}

#pragma pack(push, 2)
struct GroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

void Icons(const wchar_t* exe) {
  printf("extracted %u\n", ExtractIconExW(exe, -1, nullptr, nullptr, 0));
  HICON large = nullptr, small = nullptr;
  if (ExtractIconExW(exe, 0, &large, &small, 1) > 0) {
    IconSize("extracted-large", large);
    IconSize("extracted-small", small);
  }
  if (large) DestroyIcon(large);
  if (small) DestroyIcon(small);
  HMODULE module = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    printf("error LoadLibraryEx %lu\n", GetLastError());
    return;
  }
  EnumResourceNamesW(module, MAKEINTRESOURCEW(14), PrintGroup, 0);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const BYTE* group = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  if (group && SizeofResource(module, found) >= 6) {
    WORD count = *reinterpret_cast<const WORD*>(group + 4);
    for (WORD k = 0; k < count && 6 + 14u * (k + 1) <= SizeofResource(module, found); k++) {
      GroupEntry entry;
      memcpy(&entry, group + 6 + 14 * k, sizeof entry);
      printf("entry %u %u %u %lu %u\n", entry.width, entry.height, entry.bits, entry.bytes,
             entry.id);
    }
  } else {
    printf("error no icon group 1\n");
  }
  for (int size : {16, 32}) {
    HICON icon = static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    char what[32];
    snprintf(what, sizeof what, "loaded %d", size);
    IconSize(what, icon);
    if (icon) DestroyIcon(icon);
  }
  found = FindResourceW(module, MAKEINTRESOURCEW(1), L"CORVANEMARK");
  loaded = found ? LoadResource(module, found) : nullptr;
  const char* mark = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (mark) {
    std::string text;
    for (DWORD k = 0; k < SizeofResource(module, found); k++)
      text += mark[k] == '\n' ? std::string("\\n") : std::string(1, mark[k]);
    printf("mark %s\n", text.c_str());
  }
  FreeLibrary(module);
}

void Version(const wchar_t* exe) {
  DWORD handle = 0, size = GetFileVersionInfoSizeW(exe, &handle);
  if (size == 0) {
    printf("error GetFileVersionInfoSize %lu\n", GetLastError());
    return;
  }
  std::string data(size, '\0');
  if (!GetFileVersionInfoW(exe, 0, size, &data[0])) {
    printf("error GetFileVersionInfo %lu\n", GetLastError());
    return;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueW(&data[0], L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
    printf("fixed %d.%d.%d.%d %d.%d.%d.%d\n", HIWORD(fixed->dwFileVersionMS),
           LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
           LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
           LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
           LOWORD(fixed->dwProductVersionLS));
  WORD* translation = nullptr;
  if (!VerQueryValueW(&data[0], L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < 4) {
    printf("translation none\n");
    return;
  }
  printf("translation %04X %04X\n", translation[0], translation[1]);
  static const wchar_t* const kKeys[] = {L"FileVersion",     L"ProductVersion",   L"ProductName",
                                         L"CompanyName",     L"FileDescription",  L"LegalCopyright",
                                         L"LegalTrademarks", L"OriginalFilename", L"InternalName",
                                         L"Comments"};
  for (const wchar_t* key : kKeys) {
    wchar_t path[128];
    swprintf(path, 128, L"\\StringFileInfo\\%04X%04X\\%ls", translation[0], translation[1], key);
    wchar_t* value = nullptr;
    if (VerQueryValueW(&data[0], path, reinterpret_cast<void**>(&value), &length) && value) {
      printf("string %s %s\n", Utf8(key).c_str(), Utf8(value).c_str());
      // The length Windows gives, in characters with the terminator: a value read as a
      // zero-ended text alone would hide a length field that is off by one.
      printf("string-length %s %u\n", Utf8(key).c_str(), length);
    }
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fputs("usage: resourceprobe EXE\n", stderr);
    return 2;
  }
  Icons(argv[1]);
  Version(argv[1]);
  fflush(stdout);
  return 0;
}
