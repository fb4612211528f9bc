// What goes into a launcher's resources besides the stub's own: the string-table
// blocks of settings and messages, the archive table, the splash bitmap and the
// details dialog. Archive and bitmap bytes are described as file ranges and copied
// only while the output is written.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "generator/pe_image.h"

// All string-table entries of an image by id (language-neutral blocks first).
std::map<int, std::u16string> ReadStringTable(const PeImage& image);
// String-table blocks (language-neutral) holding every entry of table.
std::vector<ResourceItem> StringTableItems(const std::map<int, std::u16string>& table);

struct ArchiveInput {
  std::string path;
  std::string origin;  // "FILE:LINE" of the INI file's [Archives] line, "" for --archive
  std::string name;    // code-page bytes
  uint64_t size;
  uint64_t fileTime;  // 100-ns units since 1601-01-01 UTC
  FileFacts facts;    // as examined; the copy checks that they still hold
};
// origin is the INI file's "FILE:LINE" that named the archive, "" for the command line.
bool PrepareArchive(const std::string& path, const std::string& origin, ArchiveInput* archive);
// Code-page bytes with every upper-case letter of Windows-1252 made lower case, so
// that two names compare equal exactly when Windows would store them as one file.
std::string FoldArchiveName(const std::string& name);
// Why the code-page name could not be created as one plain file in the extraction
// folder, or nullptr when it can.
const char* ArchiveNameProblem(const std::string& name);
// Why the code-page text is not a Java binary class name (identifiers separated by
// dots; letters, digits, '_' and '$', no digit first), or nullptr when it is one.
const char* MainClassProblem(const std::string& name);
// Every archive, refusing two whose names Windows would take for one file.
bool PrepareArchives(const std::vector<std::string>& paths, const std::vector<std::string>& origins,
                     std::vector<ArchiveInput>* archives);

// SOURCE_DATE_EPOCH: whole seconds since 1970, digits only, up to the end of 9999.
bool ParseSourceDate(const char* text, int64_t* seconds);
// Reads SOURCE_DATE_EPOCH; false (reported) when it is set but malformed.
bool SourceDate(bool* given, int64_t* seconds);
// The time an archive carries in a reproducible build: the second of the source date,
// and within it a fraction taken from the archive's SHA-256 digest (hex), so that two
// archives of equal size but other bytes never look up to date to the launcher.
uint64_t SourceDateFileTime(int64_t seconds, const std::string& digest);
// Gives every archive its source-date time (reads each archive once).
bool SetSourceDateTimes(int64_t seconds, std::vector<ArchiveInput>* archives);
std::vector<Piece> ArchiveTablePieces(const std::vector<ArchiveInput>& archives);
// The number of archives that an image's archive table claims, read in place: none
// when the table is too short to hold the count, as the launcher counts them. False
// (reported) when the bytes cannot be read.
bool ReadArchiveCount(const PeImage& image, const ResourceItem& table, uint32_t* count);

struct BitmapFacts {
  int32_t width;
  int32_t height;  // negative for a top-down bitmap
  uint16_t bitCount;
};
// A Windows BMP file as a bitmap resource: the file header dropped, any gap before
// the pixel bits closed, so the resource is the packed bitmap LoadBitmap reads.
bool PrepareBitmap(const std::string& path, const std::string& origin, std::vector<Piece>* pieces,
                   BitmapFacts* facts);
// Reads width and height from a bitmap resource's header bytes.
bool BitmapResourceFacts(const std::string& header, BitmapFacts* facts);

// Checks a message text: as format text, at most as many %s as the built-in text
// has and no other conversion but %%. id is a message id of the table; what names
// the message in a failure ("--message 2", "app.ini:7 message 2").
bool MessageFormatAllowed(int id, const std::string& text, const std::string& what);

// The details dialog template's bytes, as every launcher carries them.
std::string DetailsDialogBytes();
