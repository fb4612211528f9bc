// Reading a JAR without unpacking it: the central directory (with a comment after
// it, in ZIP64 form, damaged or claiming more than it holds), the manifest stored or
// deflated (and one too large to be a real manifest), the manifest's main-section
// attributes with their continuation lines, the class an entry name holds, and the
// names closest to a mistyped class. The archives are made here, byte by byte.
#include <gtest/gtest.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "generator/jar_index.h"
#include "generator/main_class.h"

namespace {

// Appends the low bytes of value, lowest first, as ZIP fields are stored. The value has 64 bits
// because the ZIP64 record and locator hold 8-byte fields.
void Put(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; i++) out->push_back(static_cast<char>(value >> (8 * i)));
}

std::string Deflated(const std::string& data) {
  z_stream stream = {};
  // Negative window bits make zlib write raw deflate data without its own header and checksum, the
  // form ZIP method 8 holds.
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the largest size the result can have, so a single deflate call with
  // Z_FINISH can complete. The string is cut to the bytes really written afterwards.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct Entry {
  std::string name;
  std::string data;
  bool deflate;
};

// The cases below fill this by position, as in {"", false, 0, true} for a damaged local header, so
// a new field belongs at the end.
struct ZipShape {
  std::string comment;        // after the end record
  bool zip64 = false;         // the end record points to a ZIP64 record
  int64_t claimedExtra = 0;   // entries the end record claims beyond those written
  bool badLocal = false;      // the local headers' signatures are damaged
  bool cutDirectory = false;  // the directory claims more bytes than the file holds
};

// A ZIP archive as the tools write one: local headers and data, the central
// directory, the end record (and the ZIP64 record and locator when asked for).
std::string MakeZip(const std::vector<Entry>& entries, const ZipShape& shape = ZipShape()) {
  std::string out, directory;
  for (const Entry& e : entries) {
    std::string packed = e.deflate ? Deflated(e.data) : e.data;
    // The checksum covers the data before compression, so it is taken from e.data and not from
    // packed.
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    // Taken before the local header is appended, since the directory entry must point to the start
    // of that header and not to the data.
    uint64_t at = out.size();
    // The damaged signature differs only in its lowest byte, which is written first: 0x51 in place
    // of 0x50, the letter P.
    Put(&out, shape.badLocal ? 0x04034b51 : 0x04034b50, 4);
    Put(&out, 20, 2), Put(&out, 0, 2), Put(&out, e.deflate ? 8 : 0, 2), Put(&out, 0, 4);
    Put(&out, crc, 4), Put(&out, packed.size(), 4), Put(&out, e.data.size(), 4);
    Put(&out, e.name.size(), 2), Put(&out, 3, 2);
    // The directory entry below gives an extra field length of 0 while the local header says 3. A
    // reader that finds the data with the directory's lengths would start 3 bytes early, so it has
    // to use the local header's.
    out += e.name + "xyz" + packed;  // 3 bytes of local extra field
    Put(&directory, 0x02014b50, 4);
    Put(&directory, 20, 2), Put(&directory, 20, 2), Put(&directory, 0, 2);
    Put(&directory, e.deflate ? 8 : 0, 2), Put(&directory, 0, 4), Put(&directory, crc, 4);
    Put(&directory, packed.size(), 4), Put(&directory, e.data.size(), 4);
    Put(&directory, e.name.size(), 2), Put(&directory, 0, 2), Put(&directory, 0, 2);
    Put(&directory, 0, 2), Put(&directory, 0, 2), Put(&directory, 0, 4), Put(&directory, at, 4);
    directory += e.name;
  }
  uint64_t directoryAt = out.size();
  out += directory;
  // With one entry written and a claimedExtra of 2 the end record claims 3, while the directory's
  // bytes hold just one.
  uint64_t count = entries.size() + shape.claimedExtra;
  if (shape.zip64) {
    uint64_t recordAt = out.size();
    // The 44 counts the bytes of the record after its signature and this size field: 56 in all,
    // less 12. The locator that follows gives the record's position, so recordAt is taken before
    // anything is appended.
    Put(&out, 0x06064b50, 4), Put(&out, 44, 8), Put(&out, 45, 2), Put(&out, 45, 2);
    Put(&out, 0, 4), Put(&out, 0, 4), Put(&out, count, 8), Put(&out, count, 8);
    Put(&out, directory.size(), 8), Put(&out, directoryAt, 8);
    Put(&out, 0x07064b50, 4), Put(&out, 0, 4), Put(&out, recordAt, 8), Put(&out, 1, 4);
  }
  Put(&out, 0x06054b50, 4), Put(&out, 0, 2), Put(&out, 0, 2);
  // All ones in a field tells the reader to take the real value from the ZIP64 record. This also
  // means cutDirectory has no effect together with zip64, as the size it would enlarge is
  // replaced.
  Put(&out, shape.zip64 ? 0xFFFF : count, 2), Put(&out, shape.zip64 ? 0xFFFF : count, 2);
  Put(&out, shape.zip64 ? 0xFFFFFFFF : directory.size() + (shape.cutDirectory ? 1000 : 0), 4);
  Put(&out, shape.zip64 ? 0xFFFFFFFF : directoryAt, 4);
  Put(&out, shape.comment.size(), 2);
  return out + shape.comment;
}

bool ReadBytes(void* context, uint64_t offset, void* buffer, size_t size) {
  const std::string* bytes = static_cast<const std::string*>(context);
  // The offset is tested first so that the subtraction can't wrap below zero. Adding offset and
  // size instead could overflow for a damaged archive's huge offset and let the read through. A
  // read is done whole or not at all.
  if (offset > bytes->size() || size > bytes->size() - offset) return false;
  memcpy(buffer, bytes->data() + offset, size);
  return true;
}

bool Parse(const std::string& bytes, JarIndex* index) {
  // The reader gets a pointer to the caller's bytes, not a copy. A temporary archive passed in by
  // a test lives until the end of the full expression, long enough for the reads made during the
  // call. The const_cast only fits the untyped context; ReadBytes makes it const again.
  return ParseJarIndex({ReadBytes, const_cast<std::string*>(&bytes), bytes.size()}, index);
}

const char kManifest[] = "Manifest-Version: 1.0\r\nMain-Class: app.Main\r\n\r\n";

}  // namespace

TEST(JarIndex, DirectoryAndManifest) {
  // Five MiB of one letter deflate to a few KiB, so the archive stays small, and a limit looking
  // only at the packed size would not catch this manifest.
  std::string big(5u << 20, 'x');
  // The second comment case is itself 22 bytes long, the size of an end record, with a comment
  // length of 65,535. A search from the end of the file meets it first and must go on to the real
  // record. With a damaged local header the names still come from the directory; only reading the
  // manifest fails.
  static const struct {
    const char* name;
    std::vector<Entry> entries;
    ZipShape shape;
    bool zip;
    std::vector<std::string> names;
    bool manifestFound, manifestRead;
    const char* manifest;
  } kCases[] = {
      {"stored manifest",
       {{"META-INF/MANIFEST.MF", kManifest, false}, {"app/Main.class", "c", false}},
       {},
       true,
       {"META-INF/MANIFEST.MF", "app/Main.class"},
       true,
       true,
       kManifest},
      {"deflated manifest",
       {{"META-INF/MANIFEST.MF", kManifest, true}, {"app/Main.class", "c", true}},
       {},
       true,
       {"META-INF/MANIFEST.MF", "app/Main.class"},
       true,
       true,
       kManifest},
      {"manifest named in small letters",
       {{"meta-inf/manifest.mf", kManifest, true}},
       {},
       true,
       {"meta-inf/manifest.mf"},
       true,
       true,
       kManifest},
      {"no manifest",
       {{"app/Main.class", "c", false}},
       {},
       true,
       {"app/Main.class"},
       false,
       false,
       ""},
      {"a comment after the end record",
       {{"META-INF/MANIFEST.MF", kManifest, false}},
       {std::string(300, 'c')},
       true,
       {"META-INF/MANIFEST.MF"},
       true,
       true,
       kManifest},
      {"a comment holding an end record whose own comment would run past the file",
       {{"META-INF/MANIFEST.MF", kManifest, false}},
       {std::string("PK\x05\x06", 4) + std::string(16, '\0') + "\xff\xff"},
       true,
       {"META-INF/MANIFEST.MF"},
       true,
       true,
       kManifest},
      {"ZIP64 records",
       {{"META-INF/MANIFEST.MF", kManifest, true}, {"a/B.class", "b", false}},
       {"", true},
       true,
       {"META-INF/MANIFEST.MF", "a/B.class"},
       true,
       true,
       kManifest},
      {"damaged local header",
       {{"META-INF/MANIFEST.MF", kManifest, false}},
       {"", false, 0, true},
       true,
       {"META-INF/MANIFEST.MF"},
       true,
       false,
       ""},
      {"more entries claimed than written",
       {{"a/B.class", "b", false}},
       {"", false, 2},
       false,
       {},
       false,
       false,
       ""},
      {"directory running past the file",
       {{"a/B.class", "b", false}},
       {"", false, 0, false, true},
       false,
       {},
       false,
       false,
       ""},
      {"empty archive", {}, {}, true, {}, false, false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    JarIndex index;
    EXPECT_EQ(Parse(MakeZip(c.entries, c.shape), &index), c.zip);
    // For a refused archive only the result is checked; what the index holds then is left open.
    if (!c.zip) continue;
    EXPECT_EQ(index.names, c.names);
    EXPECT_EQ(index.manifestFound, c.manifestFound);
    EXPECT_EQ(index.manifestRead, c.manifestRead);
    EXPECT_EQ(index.manifest, c.manifest);
  }
  SCOPED_TRACE("a manifest larger than any real one");
  JarIndex index;
  // Such a manifest doesn't spoil the archive: parsing succeeds and the manifest counts as found,
  // but not as read.
  EXPECT_TRUE(Parse(MakeZip({{"META-INF/MANIFEST.MF", big, true}}), &index));
  EXPECT_TRUE(index.manifestFound);
  EXPECT_FALSE(index.manifestRead);
}

TEST(JarIndex, BytesThatAreNoZip) {
  // An end record is 22 bytes plus a comment of at most 65,535, so it starts no more than 65,557
  // bytes before the end of the file; 70,000 bytes go past that. The case of a comment running
  // past the end is a bare 22-byte record that claims one byte of comment.
  static const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"empty", ""},
      {"short", "PK\x05\x06"},
      {"text", std::string(100, 'a')},
      {"the first byte of a signature throughout, past the end record's reach",
       std::string(70000, 'P')},
      {"a signature whose comment would run past the end",
       std::string("PK\x05\x06", 4) + std::string(16, '\0') + std::string("\x01\x00", 2)},
      {"end record cut", MakeZip({{"a/B.class", "b", false}}).substr(0, 40)},
      {"ZIP64 locator missing", MakeZip({{"a/B.class", "b", false}}, {"", true}).erase(52, 20)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    JarIndex index;
    EXPECT_FALSE(Parse(c.bytes, &index));
  }
}

TEST(JarIndex, ManifestAttribute) {
  // A line starting with a space continues the one before, and that one space is dropped: "pack"
  // and " age.Main" give "package.Main". A blank line ends the main section, so a Main-Class after
  // it doesn't count. Attribute names match in any case but only as a whole, and a missing
  // attribute gives an empty text.
  static const struct {
    const char* name;
    const char* manifest;
    const char* attribute;
    const char* expected;
  } kCases[] = {
      {"CRLF lines", "Manifest-Version: 1.0\r\nMain-Class: app.Main\r\n\r\n", "Main-Class",
       "app.Main"},
      {"LF lines", "Manifest-Version: 1.0\nMain-Class: app.Main\n", "Main-Class", "app.Main"},
      {"CR lines", "Manifest-Version: 1.0\rMain-Class: app.Main\r", "Main-Class", "app.Main"},
      {"name in other case", "main-class: app.Main\r\n", "Main-Class", "app.Main"},
      {"continuation lines", "Main-Class: com.example.very.long.pack\r\n age.Main\r\n\r\n",
       "Main-Class", "com.example.very.long.package.Main"},
      {"blanks around the value", "Main-Class:   app.Main  \r\n", "Main-Class", "app.Main"},
      {"last line without an end", "Main-Class: app.Main", "Main-Class", "app.Main"},
      {"only in a later section",
       "Manifest-Version: 1.0\r\n\r\nName: x/\r\nMain-Class: app.Main\r\n", "Main-Class", ""},
      {"a longer name is another attribute", "Main-Class-Path: app.Main\r\n", "Main-Class", ""},
      {"missing", "Manifest-Version: 1.0\r\n", "Main-Class", ""},
      {"empty manifest", "", "Main-Class", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ManifestAttribute(c.manifest, c.attribute), c.expected);
  }
}

TEST(JarIndex, ClassNameOf) {
  // An empty result means the entry gives no class name to offer. A versions directory is dropped
  // only if a number names it, so "META-INF/versions/11/app/Main.class" gives app.Main but
  // "versions/x" gives nothing. The dollar sign of an inner class stays, and the ending must be in
  // small letters, although the manifest's own name is found in any case.
  static const struct {
    const char* entry;
    const char* expected;
  } kCases[] = {
      {"app/Main.class", "app.Main"},
      {"Main.class", "Main"},
      {"app/Outer$Inner.class", "app.Outer$Inner"},
      {"META-INF/versions/11/app/Main.class", "app.Main"},
      {"META-INF/versions/x/app/Main.class", ""},
      {"META-INF/versions/11", ""},
      {"META-INF/app/Main.class", ""},
      {"module-info.class", ""},
      {"META-INF/versions/9/module-info.class", ""},
      {"app/package-info.class", ""},
      {"app/Main.CLASS", ""},
      {"app/Main.java", ""},
      {"app/", ""},
      {".class", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(ClassNameOf(c.entry), c.expected);
  }
}

TEST(MainClass, ClosestClassNames) {
  // app.Helper stands first in the list but appears in no expected result, so returning classes in
  // list order would fail.
  const std::vector<std::string> classes = {"app.Helper", "app.Main", "app.Maine", "lib.Util"};
  // The results are ordered from the closest name on, and count is an upper limit: 0 gives
  // nothing, even for a name that is in the list exactly.
  static const struct {
    const char* name;
    size_t count;
    std::vector<std::string> expected;
  } kCases[] = {
      {"app.Mian", 2, {"app.Main", "app.Maine"}},
      {"app.main", 1, {"app.Main"}},
      {"lib.util", 3, {"lib.Util", "app.Main", "app.Maine"}},
      {"app.Main", 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClosestClassNames(c.name, classes, c.count), c.expected);
  }
  // With no classes to choose from the result is empty, however many are asked for.
  EXPECT_EQ(ClosestClassNames("app.Main", {}, 3), std::vector<std::string>{});
}
