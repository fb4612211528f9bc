// Application classes from the class path: each entry in order, a ZIP archive
// (stored and deflated entries, inflated with zlib) searched for "<name>.class", or
// a folder searched for "<folder>\<name>.class". The class file is a script.
// An archive is mapped, not read whole, so that looking a class up touches only the
// central directory and the entry, as a real runtime does: a large archive on the
// class path must not make the stand-in slower than the runtime it plays.
#include <zlib.h>

#include <string_view>

#include "testing/jvm/standin.h"

namespace standin {

static bool ReadWholeFile(const std::wstring& path, std::string* data) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool good = GetFileSizeEx(file, &size) && size.QuadPart < (256 << 20);
  if (good) {
    data->resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    good = data->empty() ||
           (ReadFile(file, &(*data)[0], static_cast<DWORD>(data->size()), &read, nullptr) &&
            read == data->size());
  }
  CloseHandle(file);
  return good;
}

// A read-only view of a whole file; empty for an empty file. False when the file
// cannot be opened or mapped (the entry is then passed over, like an unreadable one).
struct FileView {
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE mapping = nullptr;
  const char* bytes = nullptr;
  size_t size = 0;
};

static bool MapWholeFile(const std::wstring& path, FileView* view) {
  view->file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (view->file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(view->file, &size) ||
      static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX)
    return false;
  view->size = static_cast<size_t>(size.QuadPart);
  if (view->size == 0) return true;
  view->mapping = CreateFileMappingW(view->file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!view->mapping) return false;
  view->bytes = static_cast<const char*>(MapViewOfFile(view->mapping, FILE_MAP_READ, 0, 0, 0));
  return view->bytes != nullptr;
}

static void UnmapWholeFile(FileView* view) {
  if (view->bytes) UnmapViewOfFile(view->bytes);
  if (view->mapping) CloseHandle(view->mapping);
  if (view->file != INVALID_HANDLE_VALUE) CloseHandle(view->file);
}

static unsigned Read16(std::string_view data, size_t at) {
  return static_cast<unsigned char>(data[at]) | (static_cast<unsigned char>(data[at + 1]) << 8);
}

static unsigned long Read32(std::string_view data, size_t at) {
  return Read16(data, at) | (static_cast<unsigned long>(Read16(data, at + 2)) << 16);
}

enum class ZipResult { Found, Missing, Broken };

// Looks one entry up through the central directory; sizes come from there, since
// the local header of a streamed entry (data descriptor) carries none.
static ZipResult ReadZipEntry(std::string_view zip, const std::string& entryName,
                              std::string* content, std::string* problem) {
  if (zip.size() < 22) {
    *problem = "no end of central directory";
    return ZipResult::Broken;
  }
  size_t end = std::string::npos;
  size_t lowest = zip.size() > 22 + 0xFFFF ? zip.size() - 22 - 0xFFFF : 0;
  for (size_t at = zip.size() - 22 + 1; at-- > lowest;) {
    if (Read32(zip, at) == 0x06054B50) {
      end = at;
      break;
    }
  }
  if (end == std::string::npos) {
    *problem = "no end of central directory";
    return ZipResult::Broken;
  }
  unsigned count = Read16(zip, end + 10);
  size_t at = Read32(zip, end + 16);
  for (unsigned i = 0; i < count; ++i) {
    if (at + 46 > zip.size() || Read32(zip, at) != 0x02014B50) {
      *problem = "central directory damaged";
      return ZipResult::Broken;
    }
    unsigned method = Read16(zip, at + 10);
    unsigned long compressedSize = Read32(zip, at + 20);
    unsigned long size = Read32(zip, at + 24);
    unsigned nameLength = Read16(zip, at + 28);
    unsigned extraLength = Read16(zip, at + 30);
    unsigned commentLength = Read16(zip, at + 32);
    unsigned long localOffset = Read32(zip, at + 42);
    if (at + 46 + nameLength > zip.size()) {
      *problem = "central directory damaged";
      return ZipResult::Broken;
    }
    std::string_view name = zip.substr(at + 46, nameLength);
    at += 46 + nameLength + extraLength + commentLength;
    if (name != entryName) continue;
    if (localOffset + 30 > zip.size() || Read32(zip, localOffset) != 0x04034B50) {
      *problem = "local header damaged";
      return ZipResult::Broken;
    }
    size_t data = localOffset + 30 + Read16(zip, localOffset + 26) + Read16(zip, localOffset + 28);
    if (data + compressedSize > zip.size()) {
      *problem = "entry data cut short";
      return ZipResult::Broken;
    }
    if (method == 0) {
      content->assign(zip.substr(data, size));
      return ZipResult::Found;
    }
    if (method != 8) {
      *problem = "compression method " + std::to_string(method);
      return ZipResult::Broken;
    }
    content->assign(size, '\0');
    z_stream stream = {};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
      *problem = "inflate";
      return ZipResult::Broken;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
    stream.avail_in = static_cast<uInt>(compressedSize);
    stream.next_out = reinterpret_cast<Bytef*>(size ? &(*content)[0] : nullptr);
    stream.avail_out = static_cast<uInt>(size);
    int status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    if (status != Z_STREAM_END || stream.total_out != size) {
      *problem = "inflate failed";
      return ZipResult::Broken;
    }
    return ZipResult::Found;
  }
  return ZipResult::Missing;
}

ClassObject* LoadApplicationClass(JavaThread* thread, const std::string& name) {
  {
    Lock lock;
    for (ClassObject* cls : g_vm.classes) {
      if (cls->name == name) {
        Trace("class", {name, "found", cls->origin});
        return cls;
      }
    }
  }
  // A test can make the creating thread fall behind the threads attached later, as
  // a slow class path would: it sleeps before it loads a class.
  bool delayed = false;
  std::string delay = PropertyValue("testjvm.main-load-delay", &delayed);
  if (delayed && thread->name == "main") Sleep(static_cast<DWORD>(atoi(delay.c_str())));
  std::string content;
  std::string origin;
  bool found = false;
  // A name in dotted form, or with a leading slash, names no class file.
  if (!name.empty() && name.find('.') == std::string::npos && name[0] != '/') {
    std::vector<std::wstring> classPath;
    {
      Lock lock;
      classPath = g_vm.classPath;
    }
    for (const std::wstring& entry : classPath) {
      DWORD attributes = GetFileAttributesW(entry.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) continue;
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        std::wstring file = entry;
        if (!file.empty() && file.back() != L'\\') file += L'\\';
        for (char c : name) file += c == '/' ? L'\\' : static_cast<wchar_t>(c);
        file += L".class";
        if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES &&
            ReadWholeFile(file, &content)) {
          found = true;
          origin = Narrow(entry);
          break;
        }
        continue;
      }
      FileView zip;
      if (!MapWholeFile(entry, &zip)) {
        UnmapWholeFile(&zip);
        continue;
      }
      std::string problem;
      ZipResult result =
          ReadZipEntry(std::string_view(zip.bytes, zip.size), name + ".class", &content, &problem);
      UnmapWholeFile(&zip);
      if (result == ZipResult::Found) {
        found = true;
        origin = Narrow(entry);
        break;
      }
      if (result == ZipResult::Broken) Trace("zip", {Narrow(entry), problem});
    }
  }
  if (!found) {
    Trace("class", {name, "missing"});
    ThrowNewException(thread, "java/lang/NoClassDefFoundError", &name,
                      "java.lang.ClassLoader.loadClass(ClassLoader.java)");
    return nullptr;
  }
  ClassObject* cls = new ClassObject();
  cls->kind = Kind::Class;
  cls->name = name;
  cls->origin = origin;
  std::string error;
  if (!ParseScript(content, name, &cls->script, &error)) {
    Trace("class", {name, "malformed", origin, error});
    std::string message = name + " (" + error + ")";
    ThrowNewException(thread, "java/lang/ClassFormatError", &message,
                      "java.lang.ClassLoader.defineClass1(Native Method)");
    return nullptr;
  }
  cls->methods.push_back(new Method{cls, "main", "([Ljava/lang/String;)V", true, MethodKind::Main});
  {
    Lock lock;
    for (ClassObject* loaded : g_vm.classes) {
      if (loaded->name == name) return loaded;  // another thread was quicker
    }
    g_vm.classes.push_back(cls);
  }
  Trace("class", {name, "found", origin});
  return cls;
}

}  // namespace standin
