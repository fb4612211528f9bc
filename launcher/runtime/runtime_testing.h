// Test-only control of the runtime state, which the launcher itself fills from
// discovery and VM creation: a scripted VM in place of a loaded one, a runtime
// home, the release of what a test loaded, and the system probes of discovery.
#pragma once

#include <windows.h>

#include "base/jni_interface.h"
#include "runtime/discovery_rules.h"

void SetRuntimeForTesting(HMODULE module, JavaVM* vm, JNIEnv* env);
void SetRuntimeHomeForTesting(const char* home);
// Whether System.err counts as going where its text is shown.
void SetErrorStreamShownForTesting(bool captured);
// The probes through which discovery reaches the system's files and registry.
const DiscoveryProbes* SystemDiscoveryProbes();
