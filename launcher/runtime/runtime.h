// The Java runtime: discovery of jvm.dll, loading it and creating the VM, running
// the application's main, redirecting the Java streams, and the application's end.
#pragma once

#include <stddef.h>
#include <windows.h>

#include "base/jni_interface.h"
#include "runtime/discovery_rules.h"

// The JavaHome of the selected (or last passing) registry runtime; empty until
// discovery has read one.
const char* RuntimeHome();
// The loaded runtime library, the VM and the creating thread's environment; none
// before StartJavaRuntime and after ShutdownRuntime.
HMODULE RuntimeModule();
JavaVM* RuntimeVm();
JNIEnv* MainJniEnv();
// Attaches the calling thread to the VM under the given thread name: its
// environment, or none after message 8 (the thread could not be attached).
JNIEnv* AttachToRuntime(const char* threadName);
void DetachFromRuntime();
// Frees the runtime library and forgets the handles (the VM must be gone).
void ReleaseRuntime();
// Another thread's use of the VM, exclusive with its teardown: EnterRunningVm gives
// true, holding the VM lock, while a VM exists and its teardown has not begun (the
// caller then attaches, calls and detaches, and leaves); false, without the lock,
// otherwise. ShutdownRuntime waits for a holder before it destroys the VM and again
// before it frees the library. The lock is made once, by StartJavaRuntime.
void PrepareRuntimeLock();
bool EnterRunningVm();
void LeaveRunningVm();
// ShutdownRuntime's first step: waits for a holder, and EnterRunningVm refuses from then on.
void MarkVmEnding();

// Discovery: true with the selected library in place of JvmPath; false after the
// not-found actions (message 4, JvmNotFoundDocument, JvmNotFoundCommand).
bool FindJavaRuntime();
bool StartJavaRuntime();
// Runs main of the main class with the static and the given (or AppOptions)
// arguments; attachThread: on a thread not yet attached, without the
// process-wide preparations.
bool RunApplication(int argumentCount, char** arguments, bool attachThread);
// Asks the system for the special folders of the "corvane.csidl." properties now;
// the properties take these answers, and ask themselves only when nothing asked
// before. Each question takes about 0.4 ms under Wine.
void LookUpSpecialFolders();
// A duty of a higher layer that the creating thread's RunApplication carries out
// right before it calls main (the service lets its stop request through here).
void SetApplicationStartHandler(void (*handler)());
// Where System.out and System.err go; once per process, before the properties.
bool PrepareJavaStreams(JNIEnv* env);
// True once PrepareJavaStreams has sent System.err where its text is shown: to the
// launcher's own output (a report carries it), or in a console launcher left on the
// standard error the user reads.
bool ErrorStreamShown();
// The path with its variables expanded (a new heap text), once every missing folder
// on it has been made; only "\\" separates folders.
char* PrepareLogPath(const char* path);
void ShutdownRuntime();
bool StopApplication();

// VM hooks, registered as the options "vfprintf", "exit" and "abort".
void JNICALL ExitHook(jint status);
void JNICALL AbortHook();
// A duty of a higher layer that both hooks carry out last before the process ends
// (the service registers its stop handshake here), told the exit status and whether
// the runtime aborted; none by default.
void SetProcessEndHandler(void (*handler)(int status, bool aborted));

// True when the file can be opened for reading; it is closed again at once.
bool IsReadableFile(const char* path);
