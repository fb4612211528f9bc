// `corvane build`: the stub plus the requested settings, messages, archives and
// splash bitmap make a new launcher. Everything is checked before the output is
// started, and the output appears only when it is complete.
#pragma once

// argv holds the arguments after "build"; argv0 finds the default stub beside the
// tool. Returns the exit status.
int BuildCommand(int argc, char** argv, const char* argv0);
