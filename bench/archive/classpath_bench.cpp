// Class-path assembly over a folder tree against a bare FindFirstFileA walk of the
// same tree, in one process, in alternating rounds after WARMUP rounds that are not
// counted: prints each round's pair ("round <walk ms> <assembly ms>"), each side's
// median and the median ratio. Usage: classpath_bench FOLDER [ROUNDS] [WARMUP]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/archive.h"

// Every file and folder of the tree, nothing collected: the least a walk can do.
static size_t BareWalk(const std::string& folder) {
  size_t files = 0;
  WIN32_FIND_DATAA found;
  HANDLE listing = FindFirstFileA((folder + "\\*.*").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return 0;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, ".."))
        files += BareWalk(folder + "\\" + found.cFileName);
    } else {
      files++;
    }
  } while (FindNextFileA(listing, &found));
  FindClose(listing);
  return files;
}

static double Now() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

static double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: classpath_bench FOLDER [ROUNDS] [WARMUP]\n");
    return 2;
  }
  int rounds = argc > 2 ? atoi(argv[2]) : 9;
  int warmup = argc > 3 ? atoi(argv[3]) : 1;
  std::vector<double> walks, assemblies, ratios;
  size_t files = 0, entries = 0;
  for (int round = 0; round < warmup + rounds; round++) {
    double start = Now();
    files = BareWalk(argv[1]);
    double walk = Now() - start;
    start = Now();
    char* classPath = nullptr;
    if (!AssembleClassPath(argv[1], &classPath)) return 3;
    double assembly = Now() - start;
    entries = 0;
    for (const char* p = classPath; *p; p++) entries += *p == ';';
    free(classPath);
    if (round < warmup) continue;
    walks.push_back(walk);
    assemblies.push_back(assembly);
    ratios.push_back(assembly / walk);
    printf("round %.3f %.3f\n", walk, assembly);
  }
  printf("files walked: %u, class-path entries: %u, rounds: %d after %d\n",
         static_cast<unsigned>(files), static_cast<unsigned>(entries + 1), rounds, warmup);
  printf("bare walk:          median %8.1f ms\n", Median(walks));
  printf("AssembleClassPath:  median %8.1f ms\n", Median(assemblies));
  printf("ratio assembly/walk: %.3f (min %.3f, max %.3f)\n", Median(ratios),
         *std::min_element(ratios.begin(), ratios.end()),
         *std::max_element(ratios.begin(), ratios.end()));
  return 0;
}
