// Variable expansion in option texts: %NAME% references replaced by their values
// (the launcher folder, date and time, memory, the runtime home, the environment).
#pragma once

// Returns a new heap text; the input is not changed.
char* ExpandVariables(const char* text);
// The runtime home belongs to a higher layer: it registers its query here
// (JAVA_HOME expands to nothing until it has).
void SetRuntimeHomeQuery(const char* (*query)());
