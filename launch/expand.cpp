// Variable expansion of option texts. Only the pass-through is in place so far:
// the text comes back unchanged.
#include "launch/expand.h"

#include "launch/text.h"

char* ExpandVariables(const char* text) {
  return CopyText(text);
}
